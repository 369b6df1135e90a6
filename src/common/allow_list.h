#pragma once
// Which computers may use the service at all: the print ports, discovery and the panel.
#include <string>
#include <string_view>
#include <vector>

#include "util/ip.h"

namespace kestrelink {

class Config;

// The networks of an allow_from text (comma-separated), in the order of the text. An item that
// cannot be read is logged as a warning and skipped; empty items are ignored.
std::vector<IpNetwork> _parse_nets(std::string_view spec);

// True when the peer at `ip` (an address text as the caller has it, possibly with a zone or as
// an IPv4-mapped address) may use the service. The setting is read and parsed at every call, so
// a change applies from the next check on. Loopback is always allowed.
bool allowed(std::string_view ip, Config& cfg);

}  // namespace kestrelink
