#include "common/data_folder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>

#include "common/constants.h"
#include "platform/folder_handle.h"
#include "platform/log_file.h"
#include "platform/path_text.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/lasting.h"
#include "util/own_folder.h"

namespace kestrelink {

const std::vector<std::string>& DATA_FILE_NAMES() {
    static const Lasting<std::vector<std::string>> names([] {
        const std::string config = CONFIG_FILE, jobs = JOBS_FILE, log = LOG_FILE;
        // Config's temporary copy and the copy of an unreadable one, the journal's older generation,
        // the log's rotated files beside each, the file of the settings' locks and the panel's port.
        std::vector<std::string> out{config, config + ".tmp", config + ".bad", jobs, jobs + ".1", log};
        for (int i = 1; i <= platform::LOG_FILE_BACKUPS; ++i)
            out.push_back(log + "." + std::to_string(i));
        out.push_back(CRASH_LOG);
        out.push_back(CONFIG_LOCK_FILE);
        out.push_back(PANEL_PORT_FILE);
        return out;
    }());
    return names.get();
}

namespace {

// Whether `name`, in the data folder held, is another name of a file the program reads and adds
// to there as its own (util/file_open.h): an administrator's copy of the journal or the log by a
// hard link, whose records must all stay.
bool second_name_of_own(const OwnFolder& folder, const std::string& name) {
    const File f(open_utf8(folder.place(name), OpenMode::read_own));
    unsigned long long names = 0;
    return f && count_names(f.get(), names) && names > 1;
}

}  // namespace

SecuredDataFolder secure_data_folder() {
    const std::string path = DATA_DIR();
    // Named before the start ends, also when a later step stops it.
    platform::MovedAsideWarning moved;
    platform::FolderHandle data = platform::FolderHandle::own(path, platform::NotOwn::move_aside, &moved.list);
    for (const char* sub : {DRIVERS_FOLDER, UPDATES_FOLDER})
        if (data.exists(sub)) data.own_folder(sub, platform::NotOwn::move_aside, &moved.list);
    std::vector<std::string> removed;
    for (const std::string& name : DATA_FILE_NAMES()) {
        // What stands at config.json holds the settings an administrator left, or ends the start
        // saying why they are not read (common/config.h): the defaults never take its place.
        if (name == CONFIG_FILE || !data.exists(name) || data.own_file(name) || second_name_of_own(data.files(), name))
            continue;
        data.remove_tree(name);
        removed.push_back(name);
    }
    // The copy of a config.json that did not read goes in through a temporary of a drawn name
    // (util/file.h); one that a process killed while writing it left holds what config.json held.
    const std::string copy = std::string(CONFIG_FILE) + ".bad";
    for (const std::string& name : data.names())
        if (is_temporary_name(name, copy)) data.remove_tree(name);
    std::vector<std::string> parts;
    const std::string moved_text = moved.take_text();
    if (!moved_text.empty()) parts.push_back(moved_text);
    if (!removed.empty())
        parts.push_back(fmt::format("{} папке данных {} чужое удалено и не использовано: {}",
                                    moved_text.empty() ? "В" : "в", path, fmt::join(removed, ", ")));
    return {std::move(data), fmt::format("{}", fmt::join(parts, "; "))};
}

}  // namespace kestrelink
