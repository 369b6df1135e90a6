#pragma once
// The keys of config.json in the order a saved file lists them, each with its default, whether
// the window may change it through its settings request (and how a received value is stored
// then), and where the status snapshot shows it. DEFAULT_CONFIG() is made from this table.
//
//   for (const ConfigKey& k : SETTABLE_KEYS()) if (ch.contains(k.name)) ...   // stored order
//   for (const ConfigKey& k : SHOWN_KEYS()) settings[k.name] = ...             // shown order
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace kestrelink {

// How the window's settings request turns a received value into the stored one.
enum class SettingChange {
    None,   // the request cannot change the key
    Truth,  // its truth value
    Text,   // its text form
};

struct ConfigKey {
    std::string name;
    Json fallback;  // the default
    SettingChange change = SettingChange::None;
    // Place among the status's settings; none when the status does not show the key. The status
    // names the LPD settings before the panel port, unlike the file.
    std::optional<size_t> shown_at;
};

// The 15 keys in file order.
const std::vector<ConfigKey>& CONFIG_KEYS();
// The keys the settings request may change, in the order it stores them (file order).
const std::vector<ConfigKey>& SETTABLE_KEYS();
// The keys the status shows among its settings, in the order it shows them.
const std::vector<ConfigKey>& SHOWN_KEYS();

}  // namespace kestrelink
