#pragma once
// An owned file descriptor (a file, a socket, an end of a pipe): closed when its holder goes,
// moved but never copied. Every Linux implementation that keeps a descriptor keeps it in one.
#include "util/unique_handle.h"

namespace kestrelink::platform {

// Descriptors are numbers from 0 up; -1 holds none.
struct FdTraits {
    using handle_type = int;
    static int empty() noexcept { return -1; }
    static bool valid(int fd) noexcept { return fd >= 0; }
    static void close(int fd) noexcept;
};
using Fd = UniqueHandle<FdTraits>;

struct Pipe {
    Fd read, write;
};

// A new pipe, close-on-exec, with `flags` (O_NONBLOCK) added. Throws OsError.
Pipe make_pipe(int flags = 0);

}  // namespace kestrelink::platform
