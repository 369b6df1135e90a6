#include "common/folder_store.h"

#include <algorithm>
#include <mutex>

#include "common/config.h"

namespace kestrelink {

namespace {

constexpr const char* FOLDERS = "folders";
constexpr const char* CLIENTS = "folder_clients";

bool worth_the_name(const Json& record) {
    return record.is_object() && !record.empty();
}

}  // namespace

const FolderClientRecord* find_client(const StoredClients& clients, const std::string& id) {
    auto it = std::find_if(clients.begin(), clients.end(), [&](const StoredClient& c) { return c.id == id; });
    return it != clients.end() && it->known ? &it->record : nullptr;
}

FolderStore::FolderStore(Config& cfg) : cfg_(cfg) {}

bool FolderStore::prepare(const std::function<std::string(const std::string&)>& place_of) {
    std::lock_guard hold(cfg_.lock);
    for (const char* key : {FOLDERS, CLIENTS})
        if (!cfg_.data.contains(key)) cfg_.data[key] = Json::object();
    bool placed = false;
    Json& map = cfg_.data[FOLDERS];
    if (map.is_object())
        for (Json& settings : map) {
            if (!settings.is_object() || settings.contains(FINAL_PATH)) continue;
            const std::string path = settings.get<FolderSettings>().path.value_or("");
            if (path.empty()) continue;
            settings[FINAL_PATH] = place_of(path);
            placed = true;
        }
    return placed;
}

Json FolderStore::map_copy(const char* key) const {
    std::lock_guard hold(cfg_.lock);
    const Json v = json_member(cfg_.data, key);
    return v.is_object() ? v : Json::object();
}

StoredFolders FolderStore::folders() const {
    const Json map = map_copy(FOLDERS);
    StoredFolders list;
    for (const auto& [name, settings] : map.items())
        list.emplace_back(name, settings.get<FolderSettings>());
    return list;
}

StoredClients FolderStore::clients() const {
    const Json map = map_copy(CLIENTS);
    StoredClients list;
    for (const auto& [id, record] : map.items())
        list.push_back({id, record.get<FolderClientRecord>(), worth_the_name(record)});
    return list;
}

std::optional<FolderSettings> FolderStore::folder(const std::string& name) const {
    std::lock_guard hold(cfg_.lock);
    const Json map = json_member(cfg_.data, FOLDERS);
    if (!map.is_object() || !map.contains(name)) return std::nullopt;
    return map[name].get<FolderSettings>();
}

std::optional<FolderClientRecord> FolderStore::client(const std::string& id) const {
    std::lock_guard hold(cfg_.lock);
    const Json record = json_member(json_member(cfg_.data, CLIENTS), id);
    if (!worth_the_name(record)) return std::nullopt;
    return record.get<FolderClientRecord>();
}

bool FolderStore::any_folder() const {
    return !map_copy(FOLDERS).empty();
}

void FolderStore::put_folder(const std::string& name, const FolderSettings& settings) {
    std::lock_guard hold(cfg_.lock);
    cfg_.data[FOLDERS][name] = to_json(settings);
}

void FolderStore::change(const std::string& name, const FolderChange& ch) {
    std::lock_guard hold(cfg_.lock);
    Json& folder = cfg_.data[FOLDERS][name];
    if (ch.final_path) folder[FINAL_PATH] = *ch.final_path;
    if (ch.code) folder["code"] = *ch.code;
    if (ch.rights) folder["rights"] = *ch.rights;
}

void FolderStore::drop_folder(const std::string& name) {
    std::lock_guard hold(cfg_.lock);
    cfg_.data[FOLDERS].erase(name);
}

bool FolderStore::admit(const std::string& name, const std::string& id, const std::string& account,
                        const std::string& host, const std::string& ip, const std::string& seen) {
    std::lock_guard hold(cfg_.lock);
    Json& records = cfg_.data[CLIENTS];
    if (!records.is_object()) records = Json::object();
    Json record = json_member(records, id);
    if (!worth_the_name(record)) record = Json{{"account", account}};
    record["host"] = host;
    record["ip"] = ip;
    record["seen"] = seen;
    records[id] = std::move(record);
    Json& grants = cfg_.data[FOLDERS][name]["grants"];
    if (!grants.is_object()) grants = Json::object();
    // A reconnect keeps the time of the first admission.
    if (grants.contains(id)) return false;
    grants[id] = to_json(FolderGrant{.t = seen});
    return true;
}

void FolderStore::drop_grant(const std::string& name, const std::string& id) {
    std::lock_guard hold(cfg_.lock);
    Json& live = cfg_.data[FOLDERS];
    if (live.is_object() && live.contains(name) && live[name].is_object() && live[name].contains("grants") &&
        live[name]["grants"].is_object())
        live[name]["grants"].erase(id);
}

void FolderStore::drop_client(const std::string& id) {
    std::lock_guard hold(cfg_.lock);
    cfg_.data[CLIENTS].erase(id);
}

void FolderStore::drop_all_access() {
    std::lock_guard hold(cfg_.lock);
    if (auto all = cfg_.data.find(FOLDERS); all != cfg_.data.end() && all->is_object())
        for (auto& [name, folder] : all->items())
            if (folder.is_object()) folder["grants"] = Json::object();
    cfg_.data[CLIENTS] = Json::object();
}

}  // namespace kestrelink
