#include "util/file_open.h"

#include <cerrno>

namespace kestrelink {

std::FILE* open_utf8(const std::string& path, OpenMode mode) noexcept {
    try {
        return open_utf8(FilePlace::of_path(path), mode);
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

int last_errno() noexcept {
    return errno ? errno : EIO;
}

// From char8_t the library takes the text as UTF-8 on every system: on Windows it becomes the
// UTF-16 names are (a plain std::string would be read in the ANSI code page there); on Linux,
// where names are bytes, it passes unchanged.
std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace kestrelink
