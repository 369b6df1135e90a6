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
    std::vector<std::string> repaired;
    const platform::FolderHandle data = platform::FolderHandle::own(path, platform::NotOwn::repair, &repaired);
    for (const char* sub : {"драйверы", "обновления"})
        if (data.exists(sub)) data.own_folder(sub, platform::NotOwn::repair, &repaired);
    std::vector<std::string> removed;
    for (const std::string& name : DATA_FILE_NAMES()) {
        if (!data.exists(name) || data.own_file(name)) continue;
        data.remove_tree(name);
        removed.push_back(name);
    }
    if (repaired.empty() && removed.empty()) return {};
    std::string text = fmt::format("Папку данных {} мог менять не только администратор", path);
    if (!repaired.empty()) text += fmt::format("; права и владелец восстановлены: {}", fmt::join(repaired, ", "));
    if (!removed.empty()) text += fmt::format("; чужое удалено и не использовано: {}", fmt::join(removed, ", "));
    return text;
}

}  // namespace kestrelink
