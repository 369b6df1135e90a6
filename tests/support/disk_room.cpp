/*
 * Measures the room a file takes on the disk rather than its length, and tells whether files in a
 * folder can free ranges. Windows finds out the latter by trying it on a probe file.
 */
#include "support/disk_room.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/stat.h>
#endif

#include <stdexcept>

namespace kestrelink::test {

#ifdef _WIN32

uint64_t disk_room(const std::filesystem::path& p) {
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(p.c_str(), &high);
    // INVALID_FILE_SIZE can also be the true low half of a size, such as 0xFFFFFFFF bytes, so the
    // last error has to confirm the failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) throw std::runtime_error("no size of " + p.string());
    return (uint64_t{high} << 32) | low;
}

bool frees_file_ranges(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "frees-ranges.probe";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // CREATE_NEW also fails when a probe of that name exists, and the answer is then false.
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    FILE_ZERO_DATA_INFORMATION range{};
    // The end is exclusive: offsets 0 to 1 cover the single byte written below.
    range.BeyondFinalZero.QuadPart = 1;
    const bool frees = WriteFile(h, "x", 1, &n, nullptr) &&
                       DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr) &&
                       DeviceIoControl(h, FSCTL_SET_ZERO_DATA, &range, sizeof range, nullptr, 0, &n, nullptr);
    CloseHandle(h);
    return frees;
}

#else

uint64_t disk_room(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw std::runtime_error("no size of " + p.string());
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 of them are
    // 4096 bytes.
    return static_cast<uint64_t>(st.st_blocks) * 512;
}

bool frees_file_ranges(const std::filesystem::path&) {
    return true;
}

#endif

}  // namespace kestrelink::test
