#include "commands/path_to_program.h"

#include "platform/ownership.h"
#include "platform/windows_path.h"

namespace kestrelink {

namespace {

// A drive's or a share's root, or "/": nothing lies above.
bool volume_root(const std::string& path) {
    const std::string rest = platform::windows_splitdrive(path).second;
    return rest.find_first_not_of("\\/") == std::string::npos;
}

}  // namespace

std::string program_folder(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) return "";
    const size_t keep = path.find_last_not_of("\\/", cut);
    const std::string head = keep == std::string::npos ? "" : path.substr(0, keep + 1);
    // A drive alone ("C:", "\\server\share") is no folder: its root is.
    if (platform::windows_splitdrive(head).second.empty()) return path.substr(0, head.size() + 1);
    return head;
}

std::optional<std::string> open_on_path(const std::string& exe) {
    using OnPath = platform::Ownership::OnPath;
    platform::Ownership& own = platform::ownership();
    if (own.others_may_change(exe, OnPath::program)) return exe;
    OnPath entry = OnPath::program_folder;
    for (std::string path = exe; !volume_root(path); entry = OnPath::above) {
        path = program_folder(path);
        if (path.empty()) return exe;
        if (own.others_may_change(path, entry)) return path;
    }
    return std::nullopt;
}

}  // namespace kestrelink
