#pragma once
// The service settings: config.json loaded over the built-in defaults, held behind one
// re-entrant lock and written back atomically. The store validates no value.
//
// Users take `lock` for every change and for every walk over the `printers`, `folders` or
// `folder_clients` map, and call `save` after a change. The lock coordinates the threads of one
// process only. Reads go through common/config_read.h, which takes the lock itself and gives
// each key a value of its kind.
#include <mutex>
#include <set>
#include <string>

#include "util/json.h"
#include "util/unreadable_file.h"

namespace kestrelink {

// The 15 keys in the order a saved file lists them, from CONFIG_KEYS() (common/config_keys.h).
const Json& DEFAULT_CONFIG();

class Config {
public:
    // Never fails because of the file: a missing file leaves the defaults silently; an unreadable
    // one is logged and the defaults are used. Bad content is copied whole to `path` + ".bad"
    // first (util/unreadable_file.h), so that no save destroys it; a file the system refused to
    // read is never replaced.
    explicit Config(std::string path);

    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Writes `data` through `path` + ".tmp" and one replace-existing rename, so a reader never
    // sees a half-written file. Throws OsError; `data` keeps its changes either way. Over a file
    // that did not read, only once its copy is kept: else it throws the refused read's error, or
    // why the copy cannot be made (UnreadableFile::before_replacing), and writes nothing.
    void save();

    // Throws the error of the read when the system refused to read config.json (held, locked,
    // no rights, a folder): its settings are whole as far as anyone knows, and a role that would
    // act on the defaults in their place (the service) must not run.
    void throw_if_refused() const { unread_.throw_if_refused(); }

    const std::string path;
    std::recursive_mutex lock;
    Json data;
    // config.json was there but could not be read: `data` holds the defaults in its place, so
    // whatever acts on what the file names (the folder purge) must not report success.
    bool unreadable = false;
    // The keys whose stored value of the wrong kind the readers have logged (config_read.h):
    // once per key while this store lives. Guarded by `lock`.
    std::set<std::string> wrong_kind_logged;

private:
    UnreadableFile unread_;  // guarded by `lock` once the constructor is done
};

}  // namespace kestrelink
