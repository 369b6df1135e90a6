/*
 * Climbs from a program through its parent folders to the volume root, asking the ownership seam
 * about each entry and stopping at the first that others may change.
 */
#include "commands/path_to_program.h"

#include "platform/ownership.h"
#include "platform/path_segments.h"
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
    return platform::folder_and_name(path).folder;
}

std::optional<std::string> open_on_path(const std::string& exe) {
    using OnPath = platform::Ownership::OnPath;
    platform::Ownership& own = platform::ownership();
    if (own.others_may_change(exe, OnPath::program)) return exe;
    OnPath entry = OnPath::program_folder;
    // The test sees the path before the step up, so the root is judged too: C:\A\p.exe checks
    // C:\A, then C:\, and ends.
    for (std::string path = exe; !volume_root(path); entry = OnPath::above) {
        path = program_folder(path);
        if (path.empty()) return exe;
        if (own.others_may_change(path, entry)) return path;
    }
    return std::nullopt;
}

}  // namespace kestrelink
