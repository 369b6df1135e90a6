#include "util/system_file.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "util/errors.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// One WriteFile or ReadFile takes a DWORD of bytes; a gigabyte at a time stays well below it.
constexpr size_t LARGEST_CALL = size_t{1} << 30;

}  // namespace

SystemError seek_handle(SystemHandle h, uint64_t offset) noexcept {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(static_cast<HANDLE>(h), to, nullptr, FILE_BEGIN) ? 0 : GetLastError();
}

SystemHandle system_handle_of(std::FILE* f) noexcept {
    return reinterpret_cast<SystemHandle>(_get_osfhandle(_fileno(f)));
}

SystemError FileCalls::write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept {
    DWORD n = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(std::min(size, LARGEST_CALL)), &n, nullptr)) return GetLastError();
    done = n;
    return 0;
}

SystemError FileCalls::read(SystemHandle h, char* into, size_t size, size_t& got) noexcept {
    DWORD n = 0;
    if (!ReadFile(h, into, static_cast<DWORD>(std::min(size, LARGEST_CALL)), &n, nullptr)) {
        const DWORD error = GetLastError();
        // The end of a file (or of a pipe whose writer is gone), as some handles tell it.
        if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) return error;
        n = 0;
    }
    got = n;
    return 0;
}

SystemError FileCalls::size(SystemHandle h, uint64_t& bytes) noexcept {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(h, &n)) return GetLastError();
    bytes = static_cast<uint64_t>(n.QuadPart);
    return 0;
}

SystemError FileCalls::close(SystemHandle h) noexcept {
    return CloseHandle(h) ? 0 : GetLastError();
}

OsError file_call_error(SystemError error, std::string_view subject) {
    return windows_error(error, subject);
}

OsError full_disk_error(std::string_view subject) {
    return windows_error(ERROR_DISK_FULL, subject);
}

}  // namespace kestrelink
