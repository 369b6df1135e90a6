// What a Listener does the same on every system: an accept in one thread and a close in another
// meet here, so a socket is never closed under a running accept.
#include <exception>

#include "platform/sockets.h"

namespace kestrelink::platform {

std::optional<Accepted> Listener::accept(std::optional<std::chrono::nanoseconds> wait) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (wait) deadline = std::chrono::steady_clock::now() + *wait;
    std::unique_lock lock(mu_);
    if (closed_) return std::nullopt;
    ++busy_;
    struct Release {
        Listener* l;
        std::unique_lock<std::mutex>& lock;
        ~Release() {
            if (!lock.owns_lock()) lock.lock();
            if (--l->busy_ == 0) l->idle_.notify_all();
        }
    } release{this, lock};
    for (;;) {
        // What is pending is taken before any wait, so a loop that calls again at once empties
        // a burst from the listen queue with one call each and never a wait in between.
        if (auto got = take_pending()) return got;
        if (wait && *wait <= std::chrono::nanoseconds::zero()) return std::nullopt;  // only what was pending
        lock.unlock();
        std::exception_ptr failed;
        try {
            wait_ready(deadline);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (closed_) return std::nullopt;
        if (failed) std::rethrow_exception(failed);
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return std::nullopt;
    }
}

void Listener::close() noexcept {
    std::unique_lock lock(mu_);
    if (closed_.exchange(true)) return;
    wake();
    idle_.wait(lock, [this] { return busy_ == 0; });
    release();
}

}  // namespace kestrelink::platform
