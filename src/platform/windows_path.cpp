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

// Device names compare as Windows compares them: ASCII letters without regard to case, nothing
// else folded.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool device_name(std::string_view base) {
    const std::string name = ascii_upper(base);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (name == device) return true;
    if (!name.starts_with("COM") && !name.starts_with("LPT")) return false;
    const std::string_view number = std::string_view(name).substr(3);
    // A digit, or the superscripts ¹ ² ³, which Windows counts as digits here.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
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

bool windows_full_path(std::string_view path) {
    const auto [drive, rest] = windows_splitdrive(path);
    return !drive.empty() && !rest.empty() && is_sep(rest[0]);
}

bool windows_ordinary_name(std::string_view name) {
    if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    }
    // "nul.inf" and "nul .inf" are the device as much as "nul" is.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    return !device_name(base);
}

}  // namespace kestrelink::platform
