/*
 * Keeps a name occupied from constructor to destructor: on Windows by a file with an open handle
 * on it, elsewhere by a folder with an entry.
 */
#include "support/blocked_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <stdexcept>
#include <system_error>

#include "support/temp_dir.h"

namespace kestrelink::test {

#ifdef _WIN32

BlockedFile::BlockedFile(const std::filesystem::path& path, Sharing sharing) : path_(path) {
    write_file(path, "held");
    const DWORD shared = sharing == Sharing::all_but_deletion ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    const HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ, shared, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("not held: " + path.string());
    held_ = h;
}

BlockedFile::~BlockedFile() {
    // The handle has to go first: it was opened without FILE_SHARE_DELETE, so the file could not
    // be removed while it is open.
    CloseHandle(held_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

#else

BlockedFile::BlockedFile(const std::filesystem::path& path, Sharing) : path_(path) {
    write_file(path / "entry", "x");
}

BlockedFile::~BlockedFile() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

#endif

}  // namespace kestrelink::test
