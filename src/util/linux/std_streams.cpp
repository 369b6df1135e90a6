/*
 * Writes text unbuffered to standard output or error, resuming after short writes and signals; any
 * other failure silently drops what is left.
 */
#include <unistd.h>

#include <cerrno>

#include "util/std_streams.h"

namespace kestrelink {

void write_std(StdStream stream, std::string_view text) noexcept {
    const int fd = stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace kestrelink
