#pragma once
// The client side of discovery: probes every address of the scan plan and the broadcast
// addresses over UDP, then reads GET /api/printers from every computer that answered (and from
// every single address the user typed), and lists each computer once.
//
//     Json result = scan("192.168.5.10-50", [](const std::string& text) { show(text); });
//     result["servers"];  // one entry per computer, sorted by host
//     result["plan"];     // the scan plan, with a note when the host list was cut
//
// Throws OsError when the socket cannot be opened, set up or bound (nothing is sent then).
// Nothing a peer sends makes it throw: unreadable replies and panels are skipped or listed as
// error entries. Blocks for the sending, 0.4 s, `wait` and the reading of the panels; a panel
// read that outlives its wait is left behind and ends on its own, touching only what it shares
// with nothing but its siblings.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.h"
#include "common/server_entry.h"
#include "net/scan_plan.h"
#include "util/json.h"

namespace kestrelink {

// The probe: the responder looks only at its first 19 bytes.
inline constexpr std::string_view PROBE = "KESTRELINK-DISCOVER 1";

// Called on the scanning thread with each progress text.
using ScanProgress = std::function<void(const std::string& text)>;

// Ports the scan talks to; tests move them off the fixed ones.
struct ScanPorts {
    int discovery = discovery_port();  // where probes go
    int panel = PANEL_PORT;            // panel of a typed address, or of a reply that names none
};

// What a scan found: one entry per computer, sorted by host, and the plan it walked, with a note
// when the host list was cut.
struct ScanResult {
    std::vector<ServerEntry> servers;
    ScanPlan plan;

    bool operator==(const ScanResult&) const = default;
};

// {"servers", "plan"} in this order.
Json to_json(const ScanResult& result);
// Refuses nothing: servers that are missing or no list are none, and an item that is no object
// is passed over; a plan that is missing or no object is empty. TypeError for no object.
void from_json(const Json& j, ScanResult& result);

// {"servers": [...], "plan": {...}}; `wait` seconds of listening after the last probe.
Json scan(std::string_view extra = "", const ScanProgress& progress = nullptr, double wait = 2.0,
          const ScanPorts& ports = {});

}  // namespace kestrelink
