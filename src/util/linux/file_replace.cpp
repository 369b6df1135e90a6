#include "util/file_replace.h"

#include <cerrno>
#include <cstdio>

#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {

// rename(2) replaces the name in one step and leaves open descriptors on the old file.
bool replace_file(const std::string& from, const std::string& to) noexcept {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void replace_file_or_throw(const std::string& from, const std::string& to) {
    errno = 0;
    if (!replace_file(from, to)) throw os_error(last_errno(), to);
}

}  // namespace kestrelink
