#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/system_file.h"

namespace kestrelink {

namespace {

struct Way {
    int flags;
    const char* stream_mode;
};

// Every file is closed in the programs this one starts. Exclusive creation is O_EXCL, which
// also refuses a link under the name instead of following it.
Way way_of(OpenMode mode) {
    switch (mode) {
        case OpenMode::read:
            return {O_RDONLY, "rb"};
        case OpenMode::write:
            return {O_WRONLY | O_CREAT | O_TRUNC, "wb"};
        case OpenMode::append:
            return {O_WRONLY | O_CREAT | O_APPEND, "ab"};
        case OpenMode::create_new:
            return {O_WRONLY | O_CREAT | O_EXCL, "wb"};
    }
    return {O_RDONLY, "rb"};
}

}  // namespace

std::FILE* open_utf8(const std::string& path, OpenMode mode) noexcept {
    const Way way = way_of(mode);
    const int fd = ::open(path.c_str(), way.flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, way.stream_mode);
    if (!f) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return f;
}

File open_file(const std::string& path, OpenMode mode) {
    errno = 0;
    File f(open_utf8(path, mode));
    if (!f) throw os_error(last_errno(), path);
    return f;
}

SystemHandle open_system_file(const std::string& path, OpenMode mode, std::string_view subject) {
    const int fd = ::open(path.c_str(), way_of(mode).flags | O_CLOEXEC, 0666);
    if (fd < 0) throw os_error(errno, subject);
    return fd;
}

bool seek_file(std::FILE* f, long long offset) noexcept {
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

size_t read_some(std::FILE* f, char* into, size_t size, const std::string& path) {
    errno = 0;
    const size_t got = std::fread(into, 1, size, f);
    if (got == 0 && std::ferror(f)) throw os_error(last_errno(), path);
    return got;
}

}  // namespace kestrelink
