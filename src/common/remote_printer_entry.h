#pragma once
// One printer a computer offers to the others (GET /api/printers, counted by the discovery
// answer), as its service writes it and as a scan reads it back from another computer.
//
//   json_dump(to_json(entry))   // {"name": "Кухня", "system_name": "POS-80", "driver": ..., "port": 9101, ...}
//   json_member(server, "printers")[0].get<RemotePrinterEntry>()
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct RemotePrinterEntry {
    std::string name{};               // its display name there
    std::string system_name{};        // its Windows name there
    std::string driver{};             // its driver's name
    std::optional<long long> port{};  // its RAW port there; none when the other side sent no whole number
    Json queue = "";                  // the LPD queue as its settings hold it (text unless edited by hand)
    std::string status{};             // its spooler state in words
    std::string kind = "office";      // "virtual", "label", "receipt" or "office"
    bool driver_shared = false;       // that computer hands out its driver packages

    bool operator==(const RemotePrinterEntry&) const = default;
};

// name, system_name, driver, port, queue, status, kind, driver_shared: eight keys in this order.
Json to_json(const RemotePrinterEntry& p);
// What another computer sent, read without refusing anything: a text that is missing or of
// another kind reads as "" ("office" for kind), a port that is no whole number as none, a
// driver_shared other than true as false, the queue as it came. TypeError for no object.
void from_json(const Json& j, RemotePrinterEntry& p);

}  // namespace kestrelink
