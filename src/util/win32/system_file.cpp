#include "util/system_file.h"

#include <windows.h>

#include <algorithm>

#include "util/errors.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// One WriteFile takes a DWORD of bytes; a gigabyte at a time stays well below it.
constexpr size_t LARGEST_WRITE = size_t{1} << 30;

}  // namespace

void write_every_byte(SystemFile f, std::string_view bytes, std::string_view subject) {
    while (!bytes.empty()) {
        const DWORD want = static_cast<DWORD>(std::min(bytes.size(), LARGEST_WRITE));
        DWORD n = 0;
        if (!WriteFile(f, bytes.data(), want, &n, nullptr)) throw last_windows_error(subject);
        if (n == 0) throw windows_error(ERROR_DISK_FULL, subject);
        bytes.remove_prefix(n);
    }
}

uint64_t system_file_size(SystemFile f, std::string_view subject) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f, &size)) throw last_windows_error(subject);
    return static_cast<uint64_t>(size.QuadPart);
}

void close_system_file(SystemFile f, std::string_view subject) {
    if (!CloseHandle(f)) throw last_windows_error(subject);
}

void close_system_file_quietly(SystemFile f) noexcept {
    CloseHandle(f);
}

OsError short_file_error(std::string_view subject) {
    return windows_error(ERROR_DISK_FULL, subject);
}

}  // namespace kestrelink
