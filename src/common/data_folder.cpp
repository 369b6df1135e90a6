#include "common/data_folder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/constants.h"
#include "platform/folder_handle.h"
#include "util/lasting.h"

namespace kestrelink {

const std::vector<std::string>& DATA_FILE_NAMES() {
    static const Lasting<std::vector<std::string>> names(
        std::vector<std::string>{"config.json", "config.json.tmp", "config.json.bad", "jobs.jsonl", "jobs.jsonl.1",
                                 "kestrelink.log", "kestrelink.log.1", "kestrelink.log.2", "kestrelink.log.3",
                                 "kestrelink.log.4", "kestrelink.log.5", "crash.log"});
    return names.get();
}

std::string secure_data_folder() {
    const std::string path = DATA_DIR();
    // Named before the start ends, also when a later step stops it.
    platform::MovedAsideWarning moved;
    const platform::FolderHandle data = platform::FolderHandle::own(path, platform::NotOwn::move_aside, &moved.list);
    for (const char* sub : {DRIVERS_FOLDER, UPDATES_FOLDER})
        if (data.exists(sub)) data.own_folder(sub, platform::NotOwn::move_aside, &moved.list);
    std::vector<std::string> removed;
    for (const std::string& name : DATA_FILE_NAMES()) {
        if (!data.exists(name) || data.own_file(name)) continue;
        data.remove_tree(name);
        removed.push_back(name);
    }
    std::vector<std::string> parts;
    const std::string moved_text = moved.take_text();
    if (!moved_text.empty()) parts.push_back(moved_text);
    if (!removed.empty())
        parts.push_back(fmt::format("{} папке данных {} чужое удалено и не использовано: {}",
                                    moved_text.empty() ? "В" : "в", path, fmt::join(removed, ", ")));
    return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace kestrelink
