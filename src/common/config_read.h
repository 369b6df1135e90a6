#pragma once
// Reads of the configuration that take `cfg.lock` themselves: a JSON value that another thread
// rewrites cannot be read safely, not even a single one. Each returns a copy of the value exactly
// as the store holds it (the store validates nothing, so a hand-edited file may hold any kind of
// value anywhere); a caller converts where it needs a number or a text. The lock is re-entrant,
// so a holder may read too.
//
//   const Json port = setting(cfg, "panel_port");             // null when missing
//   if (setting_flag(cfg, "discovery")) ...
//   const Json split = printer_value(cfg, name, "split_idle_ms");
#include <string>

#include "common/config.h"
#include "util/json.h"

namespace kestrelink {

// A top-level value; `fallback` when the configuration lacks the key.
Json setting(Config& cfg, const std::string& key, const Json& fallback = nullptr);

// The truth value of a top-level value (false, null, 0, "", [] and {} are false); false when the
// configuration lacks the key.
bool setting_flag(Config& cfg, const std::string& key);

// The printers map; {} when it is missing or no object.
Json printers_map(Config& cfg);

// One printer's entry of the printers map; {} when the printer has none, or when its entry or the
// map is no object.
Json printer_entry(Config& cfg, const std::string& name);

// One value of a printer's entry; `fallback` wherever printer_entry would give {} or the entry
// lacks the key.
Json printer_value(Config& cfg, const std::string& name, const std::string& key, const Json& fallback = nullptr);

// The settings the status snapshot shows: SHOWN_KEYS() in their order, each as stored, null for a
// key the configuration lacks.
Json shown_settings(Config& cfg);

}  // namespace kestrelink
