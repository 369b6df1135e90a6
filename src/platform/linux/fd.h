#pragma once
// An owned file descriptor (a file, a socket, an end of a pipe): closed when its holder goes,
// moved but never copied. Every Linux implementation that keeps a descriptor keeps it in one.
#include <utility>

namespace kestrelink::platform {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

// A new pipe, close-on-exec, with `flags` (O_NONBLOCK) added. Throws OsError.
Pipe make_pipe(int flags = 0);

}  // namespace kestrelink::platform
