#pragma once
// One printer of this computer inside the status snapshot: the spooler's view of it, then what
// the service adds (display name, state text, its settings, kind, whether its RAW port is open).
#include <string>

#include "common/spooler_entry.h"
#include "util/json.h"

namespace kestrelink {

struct PrinterEntry {
    SpoolerEntry spooler;       // its eight keys come first
    std::string title;          // the title when set (trimmed), else the Windows name
    std::string status_text;    // the spooler state in words
    Json cfg = Json::object();  // the printer's settings exactly as stored; {} while it has none
    std::string kind;           // "virtual", "label", "receipt" or "office"
    bool listening = false;     // its RAW port is open

    bool operator==(const PrinterEntry&) const = default;
};

// The spooler's keys, then title, status_text, cfg, kind, listening.
Json to_json(const PrinterEntry& p);
// Every key of the spooler's and the service's five must be there with a value of its kind; `cfg`
// may be any value.
void from_json(const Json& j, PrinterEntry& p);

}  // namespace kestrelink
