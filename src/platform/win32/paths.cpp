#include "platform/paths.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/win32/final_name.h"
#include "platform/windows_path.h"
#include "util/lasting.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"

namespace kestrelink::platform {

namespace {

class WindowsPaths : public Paths {
public:
    std::string absolute(const std::string& path) override {
        std::wstring wide;
        if (!to_utf16(path.empty() ? "." : path, wide)) return windows_normpath(path);
        // Both separate alike; Wine alone would take a leading "/" for its own root folder.
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        std::vector<wchar_t> buf(MAX_PATH);
        for (int tries = 0; tries < 4; ++tries) {
            const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
            if (n == 0) break;
            // The system resolves "." and ".." and the current folder of each drive; the runs of
            // separators and the trailing one it may leave are taken away here.
            if (n < buf.size()) return windows_normpath(utf8_of_utf16(std::wstring_view(buf.data(), n)));
            buf.resize(n);
        }
        return windows_normpath(path);
    }

    bool is_dir(const std::string& path) override {
        std::wstring wide;
        if (path.empty() || !to_utf16(path, wide)) return false;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A link's own attributes say what it was made as, not what it leads to now.
        const WinHandle target = open_followed(wide);
        BY_HANDLE_FILE_INFORMATION info{};
        return target.valid() && GetFileInformationByHandle(target.get(), &info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    std::string final_path(const std::string& path) override {
        const std::string full = absolute(path);
        const auto [drive, rest] = windows_splitdrive(full);
        if (drive.empty()) return full;
        // Segment by segment from the root, each one opened below the final name of the ones
        // before it: a link in the middle of the path is resolved even where the system names
        // an opened path as it was reached (Wine does). The first segment that does not open
        // ends the resolving; it and the rest are kept as written.
        std::string resolved = drive;
        std::vector<std::string> segments;
        for (size_t start = 0; start <= rest.size();) {
            const size_t end = std::min(rest.find('\\', start), rest.size());
            if (end > start) segments.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
        size_t done = 0;
        for (; done < segments.size(); ++done) {
            const std::string next = resolved + "\\" + segments[done];
            std::wstring wide;
            WinHandle opened;
            if (to_utf16(next, wide)) opened = open_followed(wide);
            const std::string name = opened.valid() ? final_name_of(opened.get()) : std::string();
            if (name.empty()) break;
            resolved = name.ends_with('\\') ? name.substr(0, name.size() - 1) : name;
        }
        for (size_t i = done; i < segments.size(); ++i)
            resolved += "\\" + segments[i];
        return segments.empty() ? full : resolved;
    }

    bool is_network(const std::string& path) override {
        const std::string norm = windows_normpath(path);
        const auto [drive, rest] = windows_splitdrive(norm);
        if (drive.starts_with("\\\\")) {
            // "\\?\C:\…" and "\\.\…" name local devices; "\\?\UNC\…" is a share.
            const bool device = drive.starts_with("\\\\?\\") || drive.starts_with("\\\\.\\");
            return !device || (drive.size() > 8 && windows_comparable(drive.substr(0, 8)) == "\\\\?\\unc\\");
        }
        if (drive.size() != 2 || drive[1] != ':') return false;
        const wchar_t root[] = {static_cast<wchar_t>(drive[0]), L':', L'\\', 0};
        return GetDriveTypeW(root) == DRIVE_REMOTE;
    }

    std::string comparable(const std::string& path) override { return windows_comparable(path); }
};

}  // namespace

Paths& native_paths() {
    static Lasting<WindowsPaths> p;
    return p.get();
}

}  // namespace kestrelink::platform
