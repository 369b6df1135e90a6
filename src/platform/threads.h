#pragma once
// Background threads of the service. Each body runs inside a catch-all that logs what escapes;
// an exception never ends the process. A ThreadGroup counts its running threads so an owner
// that is destroyed (only ever in tests: the service object lives until the process ends) can
// wait for them.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace kestrelink {

// Starts a detached thread named `name` (empty: unnamed) running `body` inside a catch-all that
// logs "Поток <name>: <error>" at error level.
void start_daemon(const std::string& name, std::function<void()> body);

class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Like start_daemon, counted in this group until the body returns.
    void start(const std::string& name, std::function<void()> body);
    // Waits until no thread of the group runs.
    void wait_idle();
    size_t running() const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    size_t running_ = 0;
};

}  // namespace kestrelink
