#include "util/file_replace.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/linux/at_path.h"

namespace kestrelink {

// rename(2) replaces the name in one step and leaves open descriptors on the old file. Each side
// in a held folder goes relative to it, whatever the other side is.
bool replace_file(const std::string& from, const std::string& to) noexcept {
    try {
        const AtPath a = at_path(from), b = at_path(to);
        return ::renameat(a.folder, a.c_str(), b.folder, b.c_str()) == 0;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

void replace_file_or_throw(const std::string& from, const std::string& to) {
    errno = 0;
    if (!replace_file(from, to)) throw os_error(last_errno(), to);
}

// Nothing refuses a rename for a holder's sake here.
bool replace_file_now(const std::string& from, const std::string& to) noexcept {
    return replace_file(from, to);
}

void replace_file_now_or_throw(const std::string& from, const std::string& to) {
    replace_file_or_throw(from, to);
}

}  // namespace kestrelink
