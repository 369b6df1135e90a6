/*
 * Closes descriptors for Fd and makes owned pipes.
 */
#include "platform/linux/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"

namespace kestrelink::platform {

void FdTraits::close(int fd) noexcept {
    ::close(fd);
}

Pipe make_pipe(int flags) {
    int fds[2];
    // pipe2 sets close-on-exec at creation, leaving no gap for another thread's fork and exec.
    if (pipe2(fds, O_CLOEXEC | flags) != 0) throw os_error(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace kestrelink::platform
