#pragma once
// The keys of config.json in the order a saved file lists them, each with its default, the kind
// of value the program can use, whether the window may change it through its settings request
// (and how a received value is stored then), and where the status snapshot shows it.
// DEFAULT_CONFIG() is made from this table, and the readers (config_read.h) check stored values
// against it.
//
//   for (const ConfigKey& k : SETTABLE_KEYS()) if (ch.contains(k.name)) ...   // stored order
//   for (const ConfigKey& k : SHOWN_KEYS()) settings[k.name] = ...             // shown order
//
// Beside them, the keys of one printer's settings (PRINTER_KEYS, printer_keys::PORT, ...), which
// common/printer_settings.h reads and writes.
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

// The values a key can use. Each admits whatever its readers could convert before there was a
// check, so no file that worked stops working.
enum class ValueKind {
    Whole,  // a whole number as to_int reads it (a number, a decimal text, true/false), of any size
    Truth,  // any value: its truth value counts
    Text,
    Map,  // a JSON object
};

struct ConfigKey {
    std::string name;
    Json fallback;  // the default
    ValueKind kind = ValueKind::Text;
    SettingChange change = SettingChange::None;
    // Place among the status's settings; none when the status does not show the key. The status
    // names the LPD settings before the panel port, unlike the file.
    std::optional<size_t> shown_at;
    // What a stored value of another kind stands for, where that is not the default.
    std::optional<Json> if_wrong_kind;
};

// The 15 keys in file order.
const std::vector<ConfigKey>& CONFIG_KEYS();
// The keys the settings request may change, in the order it stores them (file order).
const std::vector<ConfigKey>& SETTABLE_KEYS();
// The keys the status shows among its settings, in the order it shows them.
const std::vector<ConfigKey>& SHOWN_KEYS();

// The key of that name; none for a key the table does not know.
const ConfigKey* config_key(const std::string& name);

// Whether `value` is of the kind a reader of the key can use.
bool of_kind(const Json& value, ValueKind kind);

// The keys of one printer's entry of the `printers` map (PrinterSettings), by name. A new entry
// lists the first four in this order; `title` is added after them when the user first names the
// printer, and is absent until then.
namespace printer_keys {
inline constexpr const char* ENABLED = "enabled";
inline constexpr const char* PORT = "port";
inline constexpr const char* QUEUE = "queue";
inline constexpr const char* SPLIT_IDLE_MS = "split_idle_ms";
inline constexpr const char* TITLE = "title";
}  // namespace printer_keys

struct PrinterKey {
    std::string name;
    Json fallback;  // what a reader takes where the entry lacks the key
    ValueKind kind = ValueKind::Text;
    bool in_new_entry = true;  // a new entry has it
};

// The five keys of a printer's entry in the order an entry lists them.
const std::vector<PrinterKey>& PRINTER_KEYS();

}  // namespace kestrelink
