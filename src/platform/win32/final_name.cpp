/*
 * A path is resolved in two steps: open_followed gets a handle to whatever its links end at, and
 * final_name_of asks the system for that handle's name and strips the long-path prefix.
 */
#include "platform/win32/final_name.h"

#include <string_view>
#include <vector>

#include "util/win32/wide.h"

namespace kestrelink::platform {

WinHandle open_followed(const std::wstring& name, ACCESS_MASK access) {
    return WinHandle(CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::string without_long_prefix(std::string name) {
    // Tested before the shorter prefix, which it also matches: cutting only four characters would
    // leave "UNC\srv\share".
    if (name.starts_with("\\\\?\\UNC\\")) return "\\\\" + name.substr(8);
    if (name.starts_with("\\\\?\\")) return name.substr(4);
    return name;
}

std::string final_name_of(HANDLE h) {
    std::vector<wchar_t> buf(MAX_PATH);
    // A rename between calls can lengthen the name again, so the retries are bounded; running out
    // gives an empty name, like a failure.
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {};
        // A buffer too small is answered with the size it needs, the terminating zero counted.
        if (n < buf.size()) return without_long_prefix(utf8_of_utf16(std::wstring_view(buf.data(), n)));
        buf.resize(n + 1);
    }
    return {};
}

}  // namespace kestrelink::platform
