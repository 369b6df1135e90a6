#pragma once
// Reads of the configuration that take `cfg.lock` themselves: a JSON value that another thread
// rewrites cannot be read safely, not even a single one. The lock is re-entrant, so a holder may
// read too.
//
// The store keeps every value as the file has it (a hand-edited file may hold any kind of value
// anywhere), and a save writes it back unchanged. The readers give each key of CONFIG_KEYS() a
// value of its kind (config_keys.h): a stored value of the kind as it is — a caller converts
// where it needs a number —, one of another kind as the key's default (or what the table says it
// stands for), logged as a warning once per key while the store lives.
//
//   const Json port = setting(cfg, "panel_port");             // a whole number, maybe as text
//   if (setting_flag(cfg, "discovery")) ...
//   const Json split = printer_value(cfg, name, printer_keys::SPLIT_IDLE_MS);
#include <string>

#include "common/config.h"
#include "common/shown_settings.h"
#include "util/json.h"

namespace kestrelink {

// A top-level value; `fallback` when the configuration lacks the key.
Json setting(Config& cfg, const std::string& key, const Json& fallback = nullptr);

// The truth value of a top-level value (false, null, 0, "", [] and {} are false); false when the
// configuration lacks the key.
bool setting_flag(Config& cfg, const std::string& key);

// The printers map; {} when it is missing or no object.
Json printers_map(Config& cfg);

// One printer's entry of the printers map, exactly as stored when it is an object; {} when the
// printer has none, or when its entry or the map is no object.
Json printer_entry(Config& cfg, const std::string& name);

// One value of a printer's entry; `fallback` wherever printer_entry would give {} or the entry
// lacks the key.
Json printer_value(Config& cfg, const std::string& name, const std::string& key, const Json& fallback = nullptr);

// The settings the status snapshot shows: SHOWN_KEYS() in their order, each as setting() gives
// it, null for a key the configuration lacks.
ShownSettings shown_settings(Config& cfg);

// For an edit of Config::change that checks a map and then changes it: the map of `key` in
// `next`, the copy being changed (made empty when the key is missing), or nullptr when the value
// is no map — it is then logged like any reader's and left as it is, so the user's value is not
// lost.
Json* map_to_change(Config& cfg, Json& next, const std::string& key);

}  // namespace kestrelink
