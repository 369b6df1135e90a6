#include "common/config_keys.h"

#include <algorithm>

#include "common/constants.h"

namespace kestrelink {

const std::vector<ConfigKey>& CONFIG_KEYS() {
    using enum SettingChange;
    static const std::vector<ConfigKey> keys = {
        {"panel_port", 8100, None, 2},
        {"lpd_enabled", true, Truth, 0},
        {"lpd_port", 515, None, 1},
        {"first_raw_port", 9100, None, std::nullopt},
        {"auto_share_new", true, Truth, 3},
        {"admin_password", "", None, std::nullopt},
        {"allow_from", "", None, std::nullopt},
        {"discovery", true, Truth, 4},
        {"share_drivers", true, Truth, 5},
        {"auto_update", true, Truth, 6},
        {"update_feed", FEED, None, std::nullopt},
        {"scan_extra", "", Text, 7},
        {"printers", Json::object(), None, std::nullopt},
        {"folders", Json::object(), None, std::nullopt},
        {"folder_clients", Json::object(), None, std::nullopt},
    };
    return keys;
}

const std::vector<ConfigKey>& SETTABLE_KEYS() {
    static const std::vector<ConfigKey> keys = [] {
        std::vector<ConfigKey> out;
        std::copy_if(CONFIG_KEYS().begin(), CONFIG_KEYS().end(), std::back_inserter(out),
                     [](const ConfigKey& k) { return k.change != SettingChange::None; });
        return out;
    }();
    return keys;
}

const std::vector<ConfigKey>& SHOWN_KEYS() {
    static const std::vector<ConfigKey> keys = [] {
        std::vector<ConfigKey> out;
        std::copy_if(CONFIG_KEYS().begin(), CONFIG_KEYS().end(), std::back_inserter(out),
                     [](const ConfigKey& k) { return k.shown_at.has_value(); });
        std::sort(out.begin(), out.end(),
                  [](const ConfigKey& a, const ConfigKey& b) { return *a.shown_at < *b.shown_at; });
        return out;
    }();
    return keys;
}

}  // namespace kestrelink
