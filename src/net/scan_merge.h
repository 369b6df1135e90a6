#pragma once
// The list of computers a scan returns: one entry per computer, sorted by host name.
//
//     Json list = merge_servers(servers, found);
//
// `servers` are the entries in the order their reads ended, `found` the computers in the order
// they were found. Entries are taken in found order; an entry whose host_id (when it has a
// truthy one) or else ip was seen before is dropped, so a computer that answered at several
// addresses keeps the address found first. The rest are sorted by host as UTF-8 bytes (that is
// by code point, so "Zeta" before "alpha"), stably; a host that is missing or not text sorts as
// "". Takes the entries by value: a caller that moves them in holds no second copy.
// Throws nothing but for memory.
#include <vector>

#include "net/scan_state.h"
#include "util/json.h"

namespace kestrelink {

Json merge_servers(std::vector<Json> servers, const std::vector<Found>& found);

}  // namespace kestrelink
