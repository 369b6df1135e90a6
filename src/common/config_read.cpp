#include "common/config_read.h"

#include <mutex>

#include "common/config_keys.h"
#include "util/conversions.h"
#include "util/log.h"

namespace kestrelink {

namespace {

// The caller holds `cfg.lock`.
const Json* find_setting(const Config& cfg, const std::string& key) {
    auto it = cfg.data.find(key);
    return it == cfg.data.end() ? nullptr : &*it;
}

// Logs, once per key while the store lives, that its stored value is of the wrong kind. The
// caller holds `cfg.lock`.
void tell_wrong_kind(Config& cfg, const ConfigKey& k) {
    if (!cfg.wrong_kind_logged.insert(k.name).second) return;
    if (k.if_wrong_kind)
        log_warning("Настройка «{}» в config.json не того типа — беру {}", k.name, json_dump(*k.if_wrong_kind));
    else
        log_warning("Настройка «{}» в config.json не того типа — беру значение по умолчанию {}", k.name,
                    json_dump(k.fallback));
}

// The value the program uses for a stored one: the value itself when it is of the key's kind (or
// the table does not know the key), else what stands for it. The caller holds `cfg.lock`; the
// stand-ins live as long as the table.
const Json& used(Config& cfg, const std::string& key, const Json& stored) {
    const ConfigKey* k = config_key(key);
    if (!k || of_kind(stored, k->kind)) return stored;
    tell_wrong_kind(cfg, *k);
    return k->if_wrong_kind ? *k->if_wrong_kind : k->fallback;
}

// The entry of a printer as stored, when both it and the map are objects. The caller holds
// `cfg.lock`.
const Json* find_entry(Config& cfg, const std::string& name) {
    const Json* stored = find_setting(cfg, "printers");
    if (!stored) return nullptr;
    const Json& map = used(cfg, "printers", *stored);
    auto it = map.find(name);
    return it == map.end() || !it->is_object() ? nullptr : &*it;
}

}  // namespace

Json setting(Config& cfg, const std::string& key, const Json& fallback) {
    std::lock_guard hold(cfg.lock);
    const Json* v = find_setting(cfg, key);
    return v ? used(cfg, key, *v) : fallback;
}

bool setting_flag(Config& cfg, const std::string& key) {
    return truthy(setting(cfg, key));
}

Json printers_map(Config& cfg) {
    return setting(cfg, "printers", Json::object());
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

ShownSettings shown_settings(Config& cfg) {
    std::lock_guard hold(cfg.lock);
    Json out = Json::object();
    for (const ConfigKey& k : SHOWN_KEYS())
        out[k.name] = setting(cfg, k.name);
    return out.get<ShownSettings>();
}

Json* map_to_change(Config& cfg, Json& next, const std::string& key) {
    auto it = next.find(key);
    if (it == next.end()) return &(next[key] = Json::object());
    if (it->is_object()) return &*it;
    if (const ConfigKey* k = config_key(key)) tell_wrong_kind(cfg, *k);
    return nullptr;
}

}  // namespace kestrelink
