#include "util/system_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"

namespace kestrelink {

void write_every_byte(SystemFile f, std::string_view bytes, std::string_view subject) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(f, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw os_error(errno, subject);
        if (n == 0) throw os_error(ENOSPC, subject);
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

uint64_t system_file_size(SystemFile f, std::string_view subject) {
    struct stat st {};
    if (::fstat(f, &st) != 0) throw os_error(errno, subject);
    return static_cast<uint64_t>(st.st_size);
}

void close_system_file(SystemFile f, std::string_view subject) {
    // The descriptor is gone after an interrupted close too: it is never closed twice.
    if (::close(f) != 0 && errno != EINTR) throw os_error(errno, subject);
}

void close_system_file_quietly(SystemFile f) noexcept {
    ::close(f);
}

OsError short_file_error(std::string_view subject) {
    return os_error(ENOSPC, subject);
}

}  // namespace kestrelink
