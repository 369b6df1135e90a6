#pragma once
// One printer's settings: its value in the `printers` map of config.json, keyed by the Windows
// name (keys in common/config_keys.h, PRINTER_KEYS). The store keeps an entry as the file has it;
// this record is how the program reads one, and how a new one is written.
//
//   const PrinterSettings s = printer_entry(cfg, name).get<PrinterSettings>();
//   if (s.enabled && s.port) ...
//   map[name] = PrinterSettings{.enabled = true, .port = 9101, .queue = "kassa"};
//
// Reading is lenient, as a hand-edited file needs it, and never throws: an entry that is no
// object reads as an empty one; `enabled` is its truth value (false, null, 0, "", [] and {} are
// false; missing is false); `port` is a whole number as to_int reads it, none when missing, null
// or no whole number; `queue` and `title` are texts, anything else counts as missing;
// `split_idle_ms` is a whole number as to_int reads it, 0 when its truth value is false, below 0
// or no whole number. (A RAW connection reads the stored pause itself: it refuses to serve a
// printer whose pause is no whole number rather than print without one.)
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct PrinterSettings {
    bool enabled = false;                // offered on the network while Windows lists it
    std::optional<long long> port{};     // its RAW port; none when no port was free for it
    std::string queue{};                 // its LPD queue name
    long long split_idle_ms = 0;         // a pause this long closes off a RAW job; 0: off
    std::optional<std::string> title{};  // the user's name for it; absent until first set, empty for none

    bool operator==(const PrinterSettings&) const = default;
};

// enabled, port (null when none), queue, split_idle_ms, then title when it is set.
Json to_json(const PrinterSettings& s);
void from_json(const Json& j, PrinterSettings& s);

}  // namespace kestrelink
