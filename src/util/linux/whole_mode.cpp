#include "util/linux/whole_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {

namespace {

// Gives the entry open as `fd` its `mode`; closes it and answers -1 with errno when that fails.
int with_mode(int fd, mode_t mode) noexcept {
    if (::fchmod(fd, mode) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

int open_whole(int folder, const char* name, int flags, mode_t mode) noexcept {
    if ((flags & O_CREAT) == 0) return ::openat(folder, name, flags);
    if ((flags & O_EXCL) != 0) {
        const int fd = ::openat(folder, name, flags, mode);
        return fd < 0 ? fd : with_mode(fd, mode);
    }
    // Only a file this call made gets the mode: one that stood there keeps what its owner gave it.
    // Whoever removes the file between the two opens makes the next round make it.
    for (int round = 0; round < 8; ++round) {
        const int made = ::openat(folder, name, flags | O_EXCL, mode);
        if (made >= 0) return with_mode(made, mode);
        if (errno != EEXIST) return -1;
        const int fd = ::openat(folder, name, flags & ~O_CREAT);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
    errno = EAGAIN;
    return -1;
}

int make_folder_whole(int folder, const char* name, mode_t mode) noexcept {
    if (::mkdirat(folder, name, mode) != 0) return -1;
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (with_mode(fd, mode) < 0) return -1;
    ::close(fd);
    return 0;
}

int open_owner_only(int folder, const char* name, std::string_view path) {
    const int fd = open_whole(folder, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) throw os_error(errno, path);
    try {
        refuse_foreign_file(fd, path, folder != AT_FDCWD);
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw os_error(errno, path);
        if ((st.st_mode & 077) != 0) throw os_error(EPERM, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

}  // namespace kestrelink
