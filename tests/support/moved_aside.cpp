/*
 * Cuts the new name of a moved folder out of a warning's text, and reads inode numbers so that a
 * test can tell which object lies under a name or behind a descriptor.
 */
#include "support/moved_aside.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>

#include "platform/folder_handle.h"
#include "util/file_open.h"

namespace kestrelink::test {

namespace {

constexpr size_t ASIDE_RANDOM = 8;

}  // namespace

std::filesystem::path aside_named(std::string_view text, const std::filesystem::path& folder) {
    const std::string from = utf8_of(folder) + " → ";
    const std::string aside = utf8_of(folder) + platform::ASIDE_MARK;
    const size_t at = text.find(from + aside);
    // The random part must be there in full: a text that ends after five of its characters gives
    // an empty path, not a shortened name.
    if (at == std::string_view::npos || text.size() < at + from.size() + aside.size() + ASIDE_RANDOM) return {};
    return path_from_utf8(std::string(text.substr(at + from.size(), aside.size() + ASIDE_RANDOM)));
}

#ifndef _WIN32
ino_t inode_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t inode_at(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}
#endif

}  // namespace kestrelink::test
