// What the service tells its readers: the status snapshot for the window, the printers offered
// to other computers, the answer to a discovery probe and this computer's addresses.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/allow_list.h"
#include "common/computer.h"
#include "common/constants.h"
#include "net/adapters.h"
#include "platform/machine.h"
#include "print/spooler.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink {

namespace {

constexpr size_t STATUS_JOBS = 200;

constexpr const char* SETTINGS_KEYS[] = {"lpd_enabled", "lpd_port",      "panel_port",  "auto_share_new",
                                         "discovery",   "share_drivers", "auto_update", "scan_extra"};

// The value of `key` in an object, null when it is missing (or the holder is no object).
Json value_or_null(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? Json() : *it;
}

// A printer's settings as stored, or {} while the configuration has no entry for it.
Json printer_settings(Config& cfg, const std::string& name) {
    std::lock_guard hold(cfg.lock);
    auto map_it = cfg.data.find("printers");
    if (map_it == cfg.data.end() || !map_it->is_object()) return Json::object();
    auto it = map_it->find(name);
    return it == map_it->end() ? Json::object() : *it;
}

Json required(const Json& settings, const char* key) {
    if (!settings.is_object() || !settings.contains(key)) throw LookupError::key(key);
    return settings[key];
}

}  // namespace

Json Kestrelink::status() {
    const auto scan = printer_scan();
    const PrintListeners::Snapshot open = listeners();

    Json entries = Json::array();
    for (size_t i = 0; i < scan->list.size(); ++i) {
        const SpoolerEntry& p = scan->list[i];
        Json e = to_json(p);
        e["title"] = display_name(p.name);
        e["status_text"] = status_text(p);
        e["cfg"] = printer_settings(cfg, p.name);
        e["kind"] = scan->kinds[i];
        e["listening"] = open.raw.count(p.name) > 0;
        entries.push_back(std::move(e));
    }

    Json recent = Json::array();
    for (Json& record : jobs_copy(STATUS_JOBS))
        recent.push_back(std::move(record));

    // The manifest is the feed's signed text; the window needs only the outcome of the check.
    Json update = updater.state();
    update.erase("manifest");

    Json settings = Json::object();
    {
        std::lock_guard hold(cfg.lock);
        for (const char* key : SETTINGS_KEYS)
            settings[key] = value_or_null(cfg.data, key);
    }

    Json out = Json::object();
    out["version"] = VERSION;
    out["host"] = platform::machine().host_name();
    out["host_id"] = host_id_;
    Json adapters_now = Json::array();
    for (const AdapterEntry& a : *adapter_list())
        adapters_now.push_back(to_json(a));
    out["adapters"] = std::move(adapters_now);
    out["printers"] = std::move(entries);
    out["jobs"] = std::move(recent);
    out["lpd"] = open.lpd;
    out["settings"] = std::move(settings);
    out["update"] = std::move(update);
    out["folders"] = folders.status();
    out["computer"] = computer_name();
    out["data_dir"] = DATA_DIR();
    out["started"] = local_minute_text(started_);
    return out;
}

Json Kestrelink::shared_printers() {
    const auto scan = printer_scan();
    std::map<std::string, size_t> known;  // Windows name -> index in the scan
    for (size_t i = 0; i < scan->list.size(); ++i)
        known.emplace(scan->list[i].name, i);
    const PrintListeners::Snapshot open = listeners();

    Json out = Json::array();
    std::lock_guard hold(cfg.lock);
    auto map_it = cfg.data.find("printers");
    if (map_it == cfg.data.end() || !map_it->is_object()) return out;
    const bool driver_shared = truthy(value_or_null(cfg.data, "share_drivers"));
    for (const auto& [name, settings] : map_it->items()) {
        auto it = known.find(name);
        if (it == known.end()) continue;
        if (!truthy(value_or_null(settings, "enabled"))) continue;
        if (!open.raw.count(name)) continue;
        const SpoolerEntry& p = scan->list[it->second];
        Json e = Json::object();
        e["name"] = display_name(name);
        e["system_name"] = name;
        e["driver"] = p.driver;
        e["port"] = to_int(required(settings, "port"));
        e["queue"] = required(settings, "queue");
        e["status"] = status_text(p);
        e["kind"] = scan->kinds[it->second];
        e["driver_shared"] = driver_shared;
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<Json> Kestrelink::discovery_info(const std::string& peer) {
    Json discovery, panel;
    {
        std::lock_guard hold(cfg.lock);
        discovery = value_or_null(cfg.data, "discovery");
        panel = value_or_null(cfg.data, "panel_port");
    }
    if (!truthy(discovery)) return std::nullopt;
    if (!allowed(peer, cfg)) return std::nullopt;
    Json reply = Json::object();
    reply["kl"] = 1;
    reply["host"] = platform::machine().host_name();
    reply["host_id"] = host_id_;
    reply["version"] = VERSION;
    reply["panel"] = to_int(panel);
    // Counted from the same calls GET /api/printers answers with, so a scan shows what a peer
    // will then find.
    reply["n"] = shared_printers().size();
    reply["f"] = folders.public_list().size();
    return reply;
}

std::vector<std::string> Kestrelink::local_ips() {
    return local_ipv4s(*adapter_list());
}

std::vector<std::string> local_ipv4s() {
    return local_ipv4s(adapters());
}

std::vector<std::string> local_ipv4s(const std::vector<AdapterEntry>& list) {
    std::vector<std::string> ips = all_ipv4(list);
    // Callers show the first address and never expect an empty list.
    if (ips.empty()) ips.push_back("127.0.0.1");
    return ips;
}

}  // namespace kestrelink
