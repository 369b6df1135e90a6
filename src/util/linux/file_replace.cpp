#include "util/file_replace.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/file_place.h"

namespace kestrelink {

// rename(2) replaces the name in one step and leaves open descriptors on the old file. Each side
// in a held folder goes relative to it, whatever the other side is.
bool replace_file(const std::string& from, const std::string& to) noexcept {
    try {
        return replace_file(FilePlace::of_path(from), FilePlace::of_path(to));
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

bool replace_file(const FilePlace& from, const FilePlace& to) noexcept {
    const int a = from.held() ? from.folder() : AT_FDCWD, b = to.held() ? to.folder() : AT_FDCWD;
    return ::renameat(a, from.name().c_str(), b, to.name().c_str()) == 0;
}

void replace_file_or_throw(const std::string& from, const std::string& to) {
    errno = 0;
    if (!replace_file(from, to)) throw os_error(last_errno(), to);
}

void replace_file_or_throw(const FilePlace& from, const FilePlace& to) {
    errno = 0;
    if (!replace_file(from, to)) throw os_error(last_errno(), to.subject());
}

// Nothing refuses a rename for a holder's sake here.
bool replace_file_now(const FilePlace& from, const FilePlace& to) noexcept {
    return replace_file(from, to);
}

void replace_file_now_or_throw(const FilePlace& from, const FilePlace& to) {
    replace_file_or_throw(from, to);
}

}  // namespace kestrelink
