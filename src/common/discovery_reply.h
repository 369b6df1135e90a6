#pragma once
// The answer to a discovery probe: one datagram saying that a service runs here, under which
// name, with which panel port, and how many printers and folders it offers.
//
//   json_dump(to_json(reply))   // {"kl": 1, "host": "KASSA-1", "host_id": ..., "panel": 8100, "n": 2, "f": 0}
#include <cstdint>
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct DiscoveryReply {
    long long kl = 1;  // marks the answer as one of this system's
    std::string host{};
    std::string host_id{};
    std::string version{};
    std::optional<long long> panel{};  // the panel port; none when the answer named none that can be used
    uint64_t n = 0;                    // printers offered
    uint64_t f = 0;                    // folders offered

    bool operator==(const DiscoveryReply&) const = default;
};

// kl, host, host_id, version, panel, n, f: seven keys in this order.
Json to_json(const DiscoveryReply& r);
// An answer as any computer may send it, read without refusing anything: a text that is missing
// or of another kind reads as "", a count as 0; the panel as a scan takes it: missing, null, 0
// or "" is none, else its whole value (digits in a text accepted), none when it has none. TypeError
// for no object.
void from_json(const Json& j, DiscoveryReply& r);

}  // namespace kestrelink
