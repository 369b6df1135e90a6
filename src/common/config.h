#pragma once
// The service settings: config.json loaded over the built-in defaults, held behind one
// re-entrant lock and written back atomically. The store validates no value.
//
// A change is in effect only once it is saved: users make it through `change`, which saves a
// changed copy and only then takes it as `data`, so a save that fails leaves the running program
// and config.json as they were. Users take `lock` for every walk over the `printers`, `folders`
// or `folder_clients` map. The lock coordinates the threads of one process only. Reads go through
// common/config_read.h, which takes the lock itself and gives each key a value of its kind.
//
//   cfg.change([&](Json& next) {
//       next["lpd_enabled"] = false;  // checks throw before anything is saved
//       return true;                  // false: nothing to save, nothing changes
//   });
//   log_info("...");                  // a line that tells of the change comes after it
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "util/json.h"
#include "util/own_folder.h"
#include "util/unreadable_file.h"

namespace kestrelink {

// The 15 keys in the order a saved file lists them, from CONFIG_KEYS() (common/config_keys.h).
const Json& DEFAULT_CONFIG();

class Config {
public:
    // Never fails because of the file: a missing file leaves the defaults silently; an unreadable
    // one is logged and the defaults are used, and each role decides whether it may run on them
    // (refused()). Bad content is copied whole to `path` + ".bad" first (util/unreadable_file.h),
    // so that no save destroys it; a file the system refused to read is never replaced.
    // `name` in the folder object `folder`, through a handle of its own on it: a role's settings.
    Config(const OwnFolder& folder, const std::string& name);
    // The file at the path text `path`, whose folder a save makes when missing: a settings file
    // that no role holds a folder of (tests, a copy an administrator names).
    explicit Config(const std::string& path);

    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Writes `next` through `path` + ".tmp" and one replace-existing rename, so a reader never
    // sees a half-written file; `data` is not touched. On Windows, where any reader's handle that
    // does not share deletion would refuse the rename, the new file is the program's roles'
    // alone from the call that makes it (platform/share_modes.h); on Linux readable by all.
    // Throws OsError, and config.json then keeps its bytes. Over a file that did not read, only
    // once its copy is kept: else it throws the refused read's error, or why the copy cannot be
    // made (UnreadableFile::before_replacing), and writes nothing.
    void save(const Json& next);
    // save(data): what is in effect, written again.
    void save();
    // Under `lock`: `edit` changes a copy of `data` and answers whether there is anything to save;
    // the copy is saved and only then becomes `data`. Whatever `edit` throws, and a save that
    // fails, go to the caller and leave `data` and the file as they were. Answers whether the
    // change was saved. `edit` may read through config_read.h (the lock is re-entrant), which
    // sees `data`, not the copy.
    bool change(const std::function<bool(Json& next)>& edit);

    // Throws the error of the read when the system refused to read config.json (held, locked,
    // no rights, a folder), or the read refused what stands there as none of the program's own (a
    // link, a pipe, another user's file: util/file_open.h): its settings are whole as far as
    // anyone knows, or were put there by someone else, and a role that would act on the defaults
    // in their place (the service) must not run.
    void throw_if_refused() const { unread_.throw_if_refused(); }
    bool refused() const { return unread_.refused(); }

    const std::string path;  // for messages
    std::recursive_mutex lock;
    Json data;
    // config.json was there but could not be read: `data` holds the defaults in its place, so
    // whatever acts on what the file names (the folder purge) must not report success.
    bool unreadable = false;
    // The keys whose stored value of the wrong kind the readers have logged (config_read.h):
    // once per key while this store lives. Guarded by `lock`.
    std::set<std::string> wrong_kind_logged;

private:
    Config(OwnFile file);
    OwnFile file_;
    UnreadableFile unread_;  // guarded by `lock` once the constructor is done
};

}  // namespace kestrelink
