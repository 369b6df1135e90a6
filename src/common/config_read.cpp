#include "common/config_read.h"

#include <mutex>

#include "common/config_keys.h"
#include "util/conversions.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// The caller holds `cfg.lock`.
const Json* find_setting(const Config& cfg, const std::string& key) {
    auto it = cfg.data.find(key);
    return it == cfg.data.end() ? nullptr : &*it;
}

const Json* find_entry(const Config& cfg, const std::string& name) {
    const Json* map = find_setting(cfg, "printers");
    if (!map || !map->is_object()) return nullptr;
    auto it = map->find(name);
    return it == map->end() || !it->is_object() ? nullptr : &*it;
}

}  // namespace

Json setting(Config& cfg, const std::string& key, const Json& fallback) {
    std::lock_guard hold(cfg.lock);
    const Json* v = find_setting(cfg, key);
    return v ? *v : fallback;
}

bool setting_flag(Config& cfg, const std::string& key) {
    std::lock_guard hold(cfg.lock);
    const Json* v = find_setting(cfg, key);
    return v && truthy(*v);
}

Json printers_map(Config& cfg) {
    std::lock_guard hold(cfg.lock);
    const Json* map = find_setting(cfg, "printers");
    return map && map->is_object() ? *map : Json::object();
}

Json printer_entry(Config& cfg, const std::string& name) {
    std::lock_guard hold(cfg.lock);
    const Json* entry = find_entry(cfg, name);
    return entry ? *entry : Json::object();
}

Json printer_value(Config& cfg, const std::string& name, const std::string& key, const Json& fallback) {
    std::lock_guard hold(cfg.lock);
    const Json* entry = find_entry(cfg, name);
    if (!entry) return fallback;
    auto it = entry->find(key);
    return it == entry->end() ? fallback : *it;
}

Json shown_settings(Config& cfg) {
    std::lock_guard hold(cfg.lock);
    Json out = Json::object();
    for (const ConfigKey& k : SHOWN_KEYS()) {
        const Json* v = find_setting(cfg, k.name);
        out[k.name] = v ? *v : Json();
    }
    return out;
}

}  // namespace kestrelink
