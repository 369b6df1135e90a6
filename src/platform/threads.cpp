#include "platform/threads.h"

#include <exception>
#include <thread>

#include "platform/thread_name.h"
#include "util/log.h"

namespace kestrelink {

namespace {

void run_guarded(const std::string& name, const std::function<void()>& body) noexcept {
    if (!name.empty()) platform::set_thread_name(name);
    try {
        body();
    } catch (const std::exception& e) {
        log_error("Поток {}: {}", name.empty() ? "?" : name, e.what());
    } catch (...) {
        log_error("Поток {}: неизвестная ошибка", name.empty() ? "?" : name);
    }
}

}  // namespace

void start_daemon(const std::string& name, std::function<void()> body) {
    std::thread([name, body = std::move(body)] { run_guarded(name, body); }).detach();
}

void ThreadGroup::start(const std::string& name, std::function<void()> body) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        ++running_;
    }
    try {
        std::thread([this, name, body = std::move(body)] {
            run_guarded(name, body);
            // Notify while holding the lock: the group may be destroyed as soon as a waiter
            // sees zero, so nothing of it may be touched after the unlock.
            std::lock_guard<std::mutex> lock(mu_);
            --running_;
            cv_.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(mu_);
        --running_;
        throw;
    }
}

void ThreadGroup::wait_idle() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return running_ == 0; });
}

size_t ThreadGroup::running() const {
    std::lock_guard<std::mutex> lock(mu_);
    return running_;
}

}  // namespace kestrelink
