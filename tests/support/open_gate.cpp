/*
 * Holds processes with fanotify permission events: the kernel stops each opener of the folder
 * until an answer is written for it. open_when gathers the events, and let_go answers them and
 * closes the descriptor, so a gate works once. If the watch cannot be set up, fd_ is -1 and
 * open_when returns 0 at once.
 */
#ifndef _WIN32
#include "support/open_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace kestrelink::test {

OpenGate::OpenGate(const std::filesystem::path& folder) {
    fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    if (fd_ < 0) return;
    if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, folder.c_str()) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

OpenGate::~OpenGate() {
    let_go();
}

size_t OpenGate::open_when(size_t count, std::chrono::milliseconds limit) {
    // A set, so a process that opens the folder twice counts once, though both openings are held
    // and answered.
    std::set<pid_t> came;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0 && came.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        alignas(fanotify_event_metadata) char buf[4096];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (auto* e = reinterpret_cast<fanotify_event_metadata*>(buf); FAN_EVENT_OK(e, n); e = FAN_EVENT_NEXT(e, n)) {
            if (e->fd >= 0) held_.push_back(e->fd);
            came.insert(e->pid);
        }
    }
    let_go();
    return came.size();
}

void OpenGate::let_go() noexcept {
    for (const int h : held_) {
        // The descriptor number tells the kernel which event is answered, so the answer is written
        // before the close.
        const fanotify_response allow{h, FAN_ALLOW};
        [[maybe_unused]] const ssize_t written = ::write(fd_, &allow, sizeof allow);
        ::close(h);
    }
    held_.clear();
    // Whatever came meanwhile goes on once nobody watches.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kestrelink::test
#endif
