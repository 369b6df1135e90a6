#pragma once
// The processes behind TCP connections, as the system's TCP tables (GetExtendedTcpTable, IPv4
// and IPv6) name the owner of each end.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/local_users.h"
#include "util/ip.h"

namespace kestrelink::platform {

// One row of the system's TCP tables, the addresses unmapped (an IPv4-mapped end of a
// dual-stack socket reads as the IPv4 address it carries).
struct TcpRow {
    IpAddress local_ip;
    uint16_t local_port = 0;
    IpAddress remote_ip;
    uint16_t remote_port = 0;
    uint32_t state = 0;  // MIB_TCP_STATE
    uint32_t pid = 0;    // the owning process; 0 for a row that no process owns any more
};

// The rows of both tables as they are now; none when a table cannot be read.
std::optional<std::vector<TcpRow>> tcp_rows();

// The process owning the `client` end of a live connection whose `server` end is owned by the
// process `self`: both rows must be there, each naming the other's end. None when they are not,
// when an end is no address, or when the rows disagree about the owner.
std::optional<uint32_t> connection_process(const std::vector<TcpRow>& rows, const Endpoint& client,
                                           const Endpoint& server, uint32_t self);

}  // namespace kestrelink::platform
