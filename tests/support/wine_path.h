#pragma once
// Wine shows the Linux file tree as drive Z: (a fresh prefix maps "Z:" to "/"): the way back from
// the Windows path a program under Wine is given (windows_path of support/namespace_wine.h) to
// the Linux path a test looks at.
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrelink::test {

// The Linux path of a Windows path on drive Z: ("Z:\tmp\x" or "z:/tmp/x"); nothing for any other
// text, which names no Linux file a test could look at.
inline std::optional<std::filesystem::path> linux_path_of_wine(const std::string& windows_path) {
    if (windows_path.size() < 3 || (windows_path[0] != 'Z' && windows_path[0] != 'z') || windows_path[1] != ':' ||
        (windows_path[2] != '\\' && windows_path[2] != '/'))
        return std::nullopt;
    std::string out;
    for (char c : windows_path.substr(2))
        out += c == '\\' ? '/' : c;
    return std::filesystem::path(out);
}

// Whether `path` is written as a Windows path with a drive letter ("C:\…", "Z:/…").
inline bool is_windows_drive_path(const std::string& path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

}  // namespace kestrelink::test
