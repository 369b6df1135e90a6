#include "util/zip_system.h"

#include <windows.h>

#include <cerrno>

#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// The Windows numbers libzip's Windows file layer says as errno values (the whole of its table);
// any other number it reports as 10000 + the number.
struct Said {
    int code;
    DWORD windows_code;
};
constexpr Said SAID[] = {
    {EINVAL, ERROR_INVALID_PARAMETER}, {ENOENT, ERROR_FILE_NOT_FOUND}, {EBADF, ERROR_INVALID_HANDLE},
    {EACCES, ERROR_ACCESS_DENIED},     {EEXIST, ERROR_FILE_EXISTS},    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOSPC, ERROR_DISK_FULL},
};
constexpr int WINDOWS_BASE = 10000;

}  // namespace

OsError zip_system_error(int code, std::string_view subject) {
    if (code > WINDOWS_BASE) return windows_error(static_cast<DWORD>(code - WINDOWS_BASE), subject);
    for (const Said& s : SAID)
        if (s.code == code) return windows_error(s.windows_code, subject);
    return os_error(code, subject);
}

std::optional<uint32_t> zip_file_mode(std::FILE*) {
    return std::nullopt;
}

}  // namespace kestrelink
