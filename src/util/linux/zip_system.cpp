/*
 * Turns a system error code into an OsError and reads an open stream's mode bits through its
 * descriptor.
 */
#include "util/zip_system.h"

#include <sys/stat.h>

namespace kestrelink {

OsError zip_system_error(int code, std::string_view subject) {
    return os_error(code, subject);
}

std::optional<uint32_t> zip_file_mode(std::FILE* f) {
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) return std::nullopt;
    return static_cast<uint32_t>(st.st_mode);
}

}  // namespace kestrelink
