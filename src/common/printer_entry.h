#pragma once
// One printer of this computer inside the status snapshot: the spooler's view of it, then what
// the service adds (display name, state text, its settings, kind, whether its RAW port is open).
#include <string>

#include "util/json.h"

namespace kestrelink {

struct PrinterEntry {
    // The printer's eight SpoolerEntry keys (name, port, driver, status, offline_attr, jobs,
    // virtual, network) as print/ writes them with to_json(SpoolerEntry). Held as JSON because
    // the spooler's record belongs to print/, above this folder.
    Json spooler = Json::object();
    std::string title;          // the title when set (trimmed), else the Windows name
    std::string status_text;    // the spooler state in words
    Json cfg = Json::object();  // the printer's settings exactly as stored; {} while it has none
    std::string kind;           // "virtual", "label", "receipt" or "office"
    bool listening = false;     // its RAW port is open

    bool operator==(const PrinterEntry&) const = default;
};

// The spooler's keys, then title, status_text, cfg, kind, listening.
Json to_json(const PrinterEntry& p);
// The five keys of the service must be there; every other key, in its order, is the spooler's.
void from_json(const Json& j, PrinterEntry& p);

}  // namespace kestrelink
