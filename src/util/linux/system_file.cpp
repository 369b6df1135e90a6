#include "util/system_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"

namespace kestrelink {

namespace {

// One read or write, made again while a signal interrupts it; `count`: the bytes it moved.
template <class Call>
SystemError counted(Call call, size_t& count) noexcept {
    for (;;) {
        const ssize_t n = call();
        if (n >= 0) {
            count = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

}  // namespace

SystemError FileCalls::write(SystemHandle h, const char* data, size_t size, size_t& done) noexcept {
    return counted([&] { return ::write(h, data, size); }, done);
}

SystemError FileCalls::read(SystemHandle h, char* into, size_t size, size_t& got) noexcept {
    return counted([&] { return ::read(h, into, size); }, got);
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

SystemError seek_handle(SystemHandle h, uint64_t offset) noexcept {
    return ::lseek(h, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

SystemHandle system_handle_of(std::FILE* f) noexcept {
    return ::fileno(f);
}

OsError file_call_error(SystemError error, std::string_view subject) {
    return os_error(error, subject);
}

OsError full_disk_error(std::string_view subject) {
    return os_error(ENOSPC, subject);
}

}  // namespace kestrelink
