#include "platform/windows_path.h"

#include <algorithm>
#include <vector>

#include "platform/path_segments.h"
#include "util/text.h"

namespace kestrelink::platform {

namespace {

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

std::string backslashed(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

}  // namespace

std::pair<std::string, std::string> windows_splitdrive(std::string_view path) {
    const std::string p(path);
    if (p.size() >= 2) {
        const std::string norm = backslashed(p);
        if (norm.starts_with("\\\\")) {
            // \\server\share, also spelled \\?\UNC\server\share; a share that is not complete
            // is a drive with nothing after it.
            const size_t start = upper(norm.substr(0, 8)) == "\\\\?\\UNC\\" ? 8 : 2;
            const size_t server_end = norm.find('\\', start);
            if (server_end == std::string::npos) return {p, ""};
            const size_t share_end = norm.find('\\', server_end + 1);
            if (share_end == std::string::npos) return {p, ""};
            return {p.substr(0, share_end), p.substr(share_end)};
        }
        if (norm[1] == ':') return {p.substr(0, 2), p.substr(2)};
    }
    return {"", p};
}

std::string windows_join(std::string_view head, std::string_view tail) {
    auto [drive, rest] = windows_splitdrive(head);
    const auto [tail_drive, tail_rest] = windows_splitdrive(tail);
    if (!tail_rest.empty() && is_sep(tail_rest[0])) {
        if (!tail_drive.empty() || drive.empty()) drive = tail_drive;
        rest = tail_rest;
    } else if (!tail_drive.empty() && tail_drive != drive && lower(tail_drive) != lower(drive)) {
        // Another drive: "D:x" is relative to D:'s own current folder, nothing of `head`'s.
        drive = tail_drive;
        rest = tail_rest;
    } else {
        if (!tail_drive.empty()) drive = tail_drive;
        if (!rest.empty() && !is_sep(rest.back())) rest += '\\';
        rest += tail_rest;
    }
    // A share needs a separator before a relative rest; a drive letter does not ("C:x").
    if (!rest.empty() && !is_sep(rest[0]) && !drive.empty() && drive.back() != ':') return drive + "\\" + rest;
    return drive + rest;
}

std::string windows_normpath(std::string_view path) {
    auto [prefix, rest] = windows_splitdrive(backslashed(path));
    if (rest.starts_with('\\')) {
        prefix += '\\';
        rest.erase(0, std::min(rest.find_first_not_of('\\'), rest.size()));
    }
    const std::vector<std::string> kept = resolved_segments(rest, '\\', prefix.ends_with('\\'));
    if (prefix.empty() && kept.empty()) return ".";
    return prefix + joined_segments(kept, '\\');
}

std::string windows_comparable(std::string_view path) {
    return backslashed(lower(path));
}

bool windows_inside(std::string_view folder, std::string_view tail) {
    return windows_normpath(windows_join(folder, tail)).starts_with(windows_normpath(folder) + "\\");
}

}  // namespace kestrelink::platform
