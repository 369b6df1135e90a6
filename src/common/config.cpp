#include "common/config.h"

#include <filesystem>
#include <system_error>

#include "common/config_keys.h"
#include "platform/share_modes.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace fs = std::filesystem;

namespace {

bool nothing_at(const OwnFile& file) {
    if (file.folder()) return !file_facts(file.place());  // a link there is told of as itself
    std::error_code ec;
    return fs::symlink_status(path_from_utf8(file.text()), ec).type() == fs::file_type::not_found;
}

}  // namespace

const Json& DEFAULT_CONFIG() {
    static Lasting<Json> defaults([] {
        Json out = Json::object();
        for (const ConfigKey& k : CONFIG_KEYS())
            out[k.name] = k.fallback;
        return out;
    }());
    return defaults.get();
}

Config::Config(const OwnFolder& folder, const std::string& name) : Config(OwnFile::in(folder, name)) {}

Config::Config(const std::string& path) : Config(OwnFile::by_path(path)) {}

Config::Config(OwnFile file) : path(file.text()), data(DEFAULT_CONFIG()), file_(std::move(file)) {
    // A link at the name is something there, leading anywhere or nowhere: it is refused as such.
    if (nothing_at(file_)) return;
    try {
        const Json parsed = json_parse(read_own_file(file_.place()));
        if (!parsed.is_object()) throw ValidationError("в файле не объект JSON");
        for (const auto& [key, value] : parsed.items())
            data[key] = value;
    } catch (const std::exception& e) {
        unreadable = true;
        // The defaults will be saved over bad content sooner or later; its copy keeps the user's
        // printers, folders and password where they can be recovered.
        const std::optional<OsError> copy_failure = unread_.note(file_.place(), std::current_exception());
        // A file the system refused is kept as it is, and what a role does without it is the
        // role's to say: the service does not start at all.
        if (unread_.refused())
            log_error("Не прочитал {}: {} — файл оставлен как есть, настройки в него не сохраняются", path, e.what());
        else
            log_error("Не прочитал {}: {} — беру настройки по умолчанию", path, e.what());
        if (copy_failure) log_warning("Копия {}.bad не сохранена: {}", path, copy_failure->what());
    }
}

void Config::save(const Json& next) {
    std::lock_guard guard(lock);
    const FilePlace place = file_.place();
    unread_.before_replacing(place);
    if (!file_.folder()) make_parent_folder(path);
    // Where a reader's open file refuses the rename (Windows), nobody but the program's roles may
    // open config.json at all: the window reads the port the service publishes instead.
    write_file_atomic(place, json_dump(next, {.indent = 2, .crlf = true}),
                      {.temporary = place.leaf() + ".tmp", .roles_only = platform::READERS_HOLD_NAMES});
}

void Config::save() {
    std::lock_guard guard(lock);
    save(data);
}

bool Config::change(const std::function<bool(Json& next)>& edit) {
    std::lock_guard guard(lock);
    Json next = data;
    if (!edit(next)) return false;
    save(next);
    data = std::move(next);
    return true;
}

}  // namespace kestrelink
