#include "common/config_keys.h"

#include <algorithm>

#include "common/constants.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/lasting.h"

namespace kestrelink {

const std::vector<ConfigKey>& CONFIG_KEYS() {
    using enum SettingChange;
    using K = ValueKind;
    constexpr std::nullopt_t hidden = std::nullopt;      // not in the status
    constexpr std::nullopt_t as_default = std::nullopt;  // a wrong kind stands for the default
    // Readers on detached threads use the table until the process ends.
    static const Lasting<std::vector<ConfigKey>> keys(std::vector<ConfigKey>{
        {"panel_port", panel_port_default(), K::Whole, None, 2, as_default},
        {"lpd_enabled", true, K::Truth, Truth, 0, as_default},
        {"lpd_port", 515, K::Whole, None, 1, as_default},
        {"first_raw_port", 9100, K::Whole, None, hidden, as_default},
        {"auto_share_new", true, K::Truth, Truth, 3, as_default},
        {"admin_password", "", K::Text, None, hidden, as_default},
        // A restriction that cannot be read must not open the service to everyone, as the empty
        // default would: only this computer is let in (loopback always is).
        {"allow_from", "", K::Text, None, hidden, "127.0.0.1"},
        {"discovery", true, K::Truth, Truth, 4, as_default},
        {"share_drivers", true, K::Truth, Truth, 5, as_default},
        {"auto_update", true, K::Truth, Truth, 6, as_default},
        {"update_feed", FEED, K::Text, None, hidden, as_default},
        {"scan_extra", "", K::Text, Text, 7, as_default},
        {"printers", Json::object(), K::Map, None, hidden, as_default},
        {"folders", Json::object(), K::Map, None, hidden, as_default},
        {"folder_clients", Json::object(), K::Map, None, hidden, as_default},
    });
    return keys.get();
}

const std::vector<ConfigKey>& SETTABLE_KEYS() {
    static const Lasting<std::vector<ConfigKey>> keys([] {
        std::vector<ConfigKey> out;
        std::copy_if(CONFIG_KEYS().begin(), CONFIG_KEYS().end(), std::back_inserter(out),
                     [](const ConfigKey& k) { return k.change != SettingChange::None; });
        return out;
    }());
    return keys.get();
}

const std::vector<ConfigKey>& SHOWN_KEYS() {
    static const Lasting<std::vector<ConfigKey>> keys([] {
        std::vector<ConfigKey> out;
        std::copy_if(CONFIG_KEYS().begin(), CONFIG_KEYS().end(), std::back_inserter(out),
                     [](const ConfigKey& k) { return k.shown_at.has_value(); });
        std::sort(out.begin(), out.end(),
                  [](const ConfigKey& a, const ConfigKey& b) { return *a.shown_at < *b.shown_at; });
        return out;
    }());
    return keys.get();
}

const std::vector<PrinterKey>& PRINTER_KEYS() {
    using K = ValueKind;
    namespace key = printer_keys;
    // A port of null is no port: a printer gets none when no port was free for it.
    static const Lasting<std::vector<PrinterKey>> keys(std::vector<PrinterKey>{
        {key::ENABLED, false, K::Truth, true},
        {key::PORT, nullptr, K::Whole, true},
        {key::QUEUE, "", K::Text, true},
        {key::SPLIT_IDLE_MS, 0, K::Whole, true},
        {key::TITLE, "", K::Text, false},
    });
    return keys.get();
}

const ConfigKey* config_key(const std::string& name) {
    for (const ConfigKey& k : CONFIG_KEYS())
        if (k.name == name) return &k;
    return nullptr;
}

bool of_kind(const Json& value, ValueKind kind) {
    switch (kind) {
        case ValueKind::Whole:
            try {
                to_int_saturating(value);
                return true;
            } catch (const ValidationError&) {
                return false;
            }
        case ValueKind::Truth:
            return true;
        case ValueKind::Text:
            return value.is_string();
        case ValueKind::Map:
            return value.is_object();
    }
    return false;
}

}  // namespace kestrelink
