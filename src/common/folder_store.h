#pragma once
// The shared folders' records in the configuration (`folders`: share name -> FolderSettings,
// `folder_clients`: ClientId -> FolderClientRecord), read as typed copies and changed in place,
// each call under the configuration's lock. The callers never see the configuration's maps or
// its lock.
//
// Locks, outermost first: the Folders object's `lock_` (serialises the operations that change
// Windows, held across their PowerShell runs), then the configuration's lock (taken here, only
// around one read, or one change and its save), then the mutex of FolderStates (the innermost, never held
// while another is taken). The views take the configuration's lock alone, so they answer while an
// operation runs; the changes here come only from a caller that holds the Folders lock, so what
// it read stays what it changes.
//
// A change writes into the stored record as it stands: keys it does not name, and their order,
// stay as the file had them. Each change is saved before it counts (Config::change): one that
// cannot be saved raises the save's error and leaves the records and config.json as they were.
//
//   FolderStore store(cfg);
//   if (auto s = store.folder("Фото")) ps_exec(Folders::_ps_share("Фото", required(s->path, "path")));
//   store.drop_grant("Фото", id);  // saved, or OsError and the grant stays
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/folder_settings.h"

namespace kestrelink {

class Config;

// A folder_clients entry: `known` when it is a record at all (an object that is not empty); one
// that is not counts as no record where a client is looked up, yet still lists.
struct StoredClient {
    std::string id{};
    FolderClientRecord record;
    bool known = false;

    bool operator==(const StoredClient&) const = default;
};
using StoredFolders = std::vector<std::pair<std::string, FolderSettings>>;  // in the map's order
using StoredClients = std::vector<StoredClient>;                            // in the map's order

// The record of `id` when there is one worth the name.
const FolderClientRecord* find_client(const StoredClients& clients, const std::string& id);

// What one change of a folder sets, in this order; none leaves a value as it is.
struct FolderChange {
    std::optional<std::string> final_path{};
    std::optional<std::string> code{};
    std::optional<std::string> rights{};
};

class FolderStore {
public:
    explicit FolderStore(Config& cfg);

    // Adds empty `folders` and `folder_clients` maps where they are missing (not saved: they say
    // what missing ones say), and gives every folder record with a path but no FINAL_PATH the
    // place `place_of` finds for it (none when it finds none), saved. Answers whether a place was
    // given.
    bool prepare(const std::function<std::string(const std::string&)>& place_of);

    // Copies; a `folders` or `folder_clients` value that is no map holds nothing.
    StoredFolders folders() const;
    StoredClients clients() const;
    std::optional<FolderSettings> folder(const std::string& name) const;
    std::optional<FolderClientRecord> client(const std::string& id) const;
    bool any_folder() const;

    // A new folder, last in the map (or the one of that name replaced in its place).
    void put_folder(const std::string& name, const FolderSettings& settings);
    void change(const std::string& name, const FolderChange& ch);
    void drop_folder(const std::string& name);
    // A connect that succeeded: the client's record (made with `account` when it has none) takes
    // `host`, `ip` and `seen`, and the folder a grant from `seen` unless it has one. Answers
    // whether the grant is new.
    bool admit(const std::string& name, const std::string& id, const std::string& account, const std::string& host,
               const std::string& ip, const std::string& seen);
    // Nothing, and no save, when the folder or its grant is not there.
    void drop_grant(const std::string& name, const std::string& id);
    void drop_client(const std::string& id);
    // Every grant of every folder, and every client record.
    void drop_all_access();

private:
    // A copy of the map under `key`; an empty one when it is missing or no map.
    Json map_copy(const char* key) const;

    Config& cfg_;
};

}  // namespace kestrelink
