#include <cstdio>

#include "util/file_open.h"

namespace kestrelink {

namespace {

const char* fopen_mode(OpenMode mode) {
    switch (mode) {
        case OpenMode::read:
            return "rb";
        case OpenMode::write:
            return "wb";
        case OpenMode::append:
            return "ab";
        case OpenMode::create_new:
            return "wbx";  // O_EXCL: a link under the name is not followed
    }
    return "rb";
}

}  // namespace

std::FILE* open_utf8(const std::string& path, OpenMode mode) noexcept {
    return std::fopen(path.c_str(), fopen_mode(mode));
}

bool seek_file(std::FILE* f, long long offset) noexcept {
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Names here are bytes; UTF-8 is what the program holds, so they pass unchanged.
std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::string(utf8));
}

std::string utf8_of(const std::filesystem::path& path) {
    return path.string();
}

}  // namespace kestrelink
