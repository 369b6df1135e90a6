#include "support/blocked_file.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <stdexcept>

#include "support/temp_dir.h"

namespace kestrelink::test {

#ifdef _WIN32

BlockedFile::BlockedFile(const std::filesystem::path& path) {
    write_file(path, "held");
    const HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("not held: " + path.string());
    held_ = h;
}

BlockedFile::~BlockedFile() {
    CloseHandle(held_);
}

#else

BlockedFile::BlockedFile(const std::filesystem::path& path) {
    write_file(path / "entry", "x");
}

BlockedFile::~BlockedFile() = default;

#endif

}  // namespace kestrelink::test
