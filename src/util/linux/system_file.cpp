#include "util/system_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"

namespace kestrelink {

SystemError FileCalls::write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept {
    for (;;) {
        const ssize_t n = ::write(h, data, size);
        if (n >= 0) {
            done = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

SystemError FileCalls::read(SystemHandle h, char* into, size_t size, size_t& got) noexcept {
    for (;;) {
        const ssize_t n = ::read(h, into, size);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

SystemError FileCalls::size(SystemHandle h, uint64_t& bytes) noexcept {
    struct stat st {};
    if (::fstat(h, &st) != 0) return errno;
    bytes = static_cast<uint64_t>(st.st_size);
    return 0;
}

SystemError FileCalls::close(SystemHandle h) noexcept {
    // The descriptor is gone after an interrupted close too: it is never closed twice.
    if (::close(h) != 0 && errno != EINTR) return errno;
    return 0;
}

OsError file_call_error(SystemError error, std::string_view subject) {
    return os_error(error, subject);
}

OsError full_disk_error(std::string_view subject) {
    return os_error(ENOSPC, subject);
}

}  // namespace kestrelink
