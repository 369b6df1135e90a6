/*
 * Keeps the shared folders and their clients inside the configuration's JSON. Readers take the
 * configuration's lock themselves and hand out typed copies, so a result can be used after the
 * lock is released. Changes go through Config::change, whose callback edits the JSON it is given
 * and answers whether there is anything to save. Folder grants and client records live in two
 * separate maps; admitting a client writes both within one change, so they are saved together or
 * not at all.
 */
#include "common/folder_store.h"

#include <algorithm>
#include <mutex>

#include "common/config.h"
#include "common/record_fields.h"

namespace kestrelink {

namespace {

constexpr const char* FOLDERS = "folders";
constexpr const char* CLIENTS = "folder_clients";

// An empty object counts as no record, so client() finds nothing for {} and admit() starts a fresh
// record there.
bool worth_the_name(const Json& record) {
    return record.is_object() && !record.empty();
}

// The value of `key` in `holder`, in place, when it is an object; else nullptr.
template <class J>
J* object_in(J& holder, const std::string& key) {
    // The kind is checked before the search, so a value of another kind gives nullptr too. The
    // pointer leads into `holder` itself and is good only while that stays unchanged.
    if (!holder.is_object()) return nullptr;
    auto it = holder.find(key);
    return it != holder.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

// The pointer leads into `clients`, so the list must outlive it. An entry that is listed but not
// known gives nullptr, just like an absent id.
const FolderClientRecord* find_client(const StoredClients& clients, const std::string& id) {
    auto it = std::find_if(clients.begin(), clients.end(), [&](const StoredClient& c) { return c.id == id; });
    return it != clients.end() && it->known ? &it->record : nullptr;
}

FolderStore::FolderStore(Config& cfg) : cfg_(cfg) {}

bool FolderStore::prepare(const std::function<std::string(const std::string&)>& place_of) {
    {
        // An empty map says what a missing one says: nothing changes that would need a save.
        std::lock_guard hold(cfg_.lock);
        for (const char* key : {FOLDERS, CLIENTS})
            if (!cfg_.data.contains(key)) cfg_.data[key] = Json::object();
    }
    // The callback's answer decides about the save: when no folder gained a place, nothing is
    // written and the method answers false.
    return cfg_.change([&](Json& next) {
        bool placed = false;
        Json& map = next[FOLDERS];
        if (map.is_object())
            for (Json& settings : map) {
                // The presence of the key is enough, whatever its value, so a folder that has its
                // place is not looked up again at the next start.
                if (!settings.is_object() || settings.contains(FINAL_PATH)) continue;
                const std::string path = field_text(settings, "path");
                if (path.empty()) continue;
                const std::string place = place_of(path);
                if (place.empty()) continue;
                settings[FINAL_PATH] = place;
                placed = true;
            }
        return placed;
    });
}

// The lock covers the copying alone; folders() and clients() convert the entries after it is
// released.
Json FolderStore::map_copy(const char* key) const {
    std::lock_guard hold(cfg_.lock);
    const Json* map = object_in(cfg_.data, key);
    return map ? *map : Json::object();
}

StoredFolders FolderStore::folders() const {
    // The copy needs a name of its own: items() only refers to the map, so looping over a
    // temporary's items() could leave the loop with a destroyed object.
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
    const Json* map = object_in(cfg_.data, FOLDERS);
    if (!map) return std::nullopt;
    auto it = map->find(name);
    if (it == map->end()) return std::nullopt;
    // An entry that is no object still answers as a folder, with no path and the default rights;
    // client() below is stricter and answers none.
    return it->get<FolderSettings>();
}

std::optional<FolderClientRecord> FolderStore::client(const std::string& id) const {
    std::lock_guard hold(cfg_.lock);
    const Json* map = object_in(cfg_.data, CLIENTS);
    if (!map) return std::nullopt;
    auto it = map->find(id);
    if (it == map->end() || !worth_the_name(*it)) return std::nullopt;
    return it->get<FolderClientRecord>();
}

bool FolderStore::any_folder() const {
    std::lock_guard hold(cfg_.lock);
    const Json* map = object_in(cfg_.data, FOLDERS);
    return map && !map->empty();
}

// The whole record is replaced, so keys that FolderSettings does not know are lost here, whereas
// change() keeps them.
void FolderStore::put_folder(const std::string& name, const FolderSettings& settings) {
    cfg_.change([&](Json& next) {
        next[FOLDERS][name] = to_json(settings);
        return true;
    });
}

void FolderStore::change(const std::string& name, const FolderChange& ch) {
    cfg_.change([&](Json& next) {
        Json& folder = next[FOLDERS][name];
        // An optional holding "" is a value too: `code` set to "" removes the folder's code, while
        // an unset `code` leaves the stored one alone.
        if (ch.final_path) folder[FINAL_PATH] = *ch.final_path;
        if (ch.code) folder["code"] = *ch.code;
        if (ch.rights) folder["rights"] = *ch.rights;
        return true;
    });
}

void FolderStore::drop_folder(const std::string& name) {
    cfg_.change([&](Json& next) {
        next[FOLDERS].erase(name);
        return true;
    });
}

bool FolderStore::admit(const std::string& name, const std::string& id, const std::string& account,
                        const std::string& host, const std::string& ip, const std::string& seen) {
    bool first = false;
    cfg_.change([&](Json& next) {
        Json& records = next[CLIENTS];
        if (!records.is_object()) records = Json::object();
        Json record = json_member(records, id);
        // The account is written only when a record is made; a known client keeps the stored one
        // even if `account` differs.
        if (!worth_the_name(record)) record = Json{{"account", account}};
        record["host"] = host;
        record["ip"] = ip;
        record["seen"] = seen;
        records[id] = std::move(record);
        Json& grants = next[FOLDERS][name]["grants"];
        if (!grants.is_object()) grants = Json::object();
        // A reconnect keeps the time of the first admission.
        first = !grants.contains(id);
        // A first connect with `seen` A stores t = A and answers true; a reconnect at B moves the
        // record's `seen` to B, keeps t = A and answers false.
        if (first) grants[id] = to_json(FolderGrant{.t = seen});
        return true;
    });
    return first;
}

void FolderStore::drop_grant(const std::string& name, const std::string& id) {
    cfg_.change([&](Json& next) {
        Json* folders = object_in(next, FOLDERS);
        Json* folder = folders ? object_in(*folders, name) : nullptr;
        Json* grants = folder ? object_in(*folder, "grants") : nullptr;
        // erase() gives the number of entries removed, so 0 becomes false and no save follows.
        return grants && grants->erase(id) > 0;
    });
}

void FolderStore::drop_client(const std::string& id) {
    cfg_.change([&](Json& next) {
        // Only the client's record goes; the grants under this id stay in the folders until
        // drop_grant() or drop_all_access() removes them.
        next[CLIENTS].erase(id);
        return true;
    });
}

void FolderStore::drop_all_access() {
    cfg_.change([&](Json& next) {
        // Folder entries that are no objects are left as they are. The client map is replaced
        // instead of emptied, which works whatever kind of value stood there.
        if (Json* all = object_in(next, FOLDERS))
            for (auto& [name, folder] : all->items())
                if (folder.is_object()) folder["grants"] = Json::object();
        next[CLIENTS] = Json::object();
        return true;
    });
}

}  // namespace kestrelink
