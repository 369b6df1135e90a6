#include "util/file_replace.h"

#include <cstdio>

namespace kestrelink {

// rename(2) replaces the name in one step and leaves open descriptors on the old file.
bool replace_file(const std::string& from, const std::string& to) noexcept {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kestrelink
