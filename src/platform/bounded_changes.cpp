#include "platform/bounded_changes.h"

#include <fmt/format.h>

#include <condition_variable>
#include <exception>
#include <memory>

#include "platform/threads.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink::platform {

namespace {

// What the waiting caller and the change's thread share; the thread may outlive the caller.
struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    bool given_up = false;  // the caller was told it did not end in time
    std::exception_ptr error;
};

std::string error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "неизвестная ошибка";
    }
}

}  // namespace

void BoundedChanges::run(const std::string& key, std::function<void()> change, const std::string& failed) {
    {
        std::lock_guard lock(mu_);
        if (!running_.insert(key).second)
            throw RuntimeError(failed + ": прежнее изменение прав этой папки ещё идёт — повторите позже");
    }
    const auto outcome = std::make_shared<Outcome>();
    try {
        start_daemon("rights", [this, key, change = std::move(change), outcome, failed] {
            std::exception_ptr error;
            try {
                change();
            } catch (...) {
                error = std::current_exception();
            }
            // Free before the caller hears of the end, so that it may change the same place at once.
            done(key);
            bool told;
            {
                std::lock_guard lock(outcome->mu);
                outcome->ended = true;
                outcome->error = error;
                told = outcome->given_up;
            }
            outcome->cv.notify_all();
            // Nobody waits for it any more: the log alone tells how it ended.
            if (told && error) log_error("{} (после ожидания): {}", failed, error_text(error));
            if (told && !error) log_info("Изменение прав папки, не законченное в срок, закончено");
        });
    } catch (const std::exception& e) {
        done(key);
        throw RuntimeError(failed + ": " + e.what());
    }
    std::unique_lock lock(outcome->mu);
    if (!outcome->cv.wait_for(lock, clock().scaled(limit_), [&] { return outcome->ended; })) {
        outcome->given_up = true;
        throw RuntimeError(
            fmt::format("{}: изменение прав не закончилось за {:g} с (в папке много файлов или какой-то "
                        "из них занят) — оно идёт дальше",
                        failed, std::chrono::duration<double>(limit_).count()));
    }
    if (outcome->error) std::rethrow_exception(outcome->error);
}

bool BoundedChanges::running(const std::string& key) const {
    std::lock_guard lock(mu_);
    return running_.count(key) != 0;
}

void BoundedChanges::done(const std::string& key) {
    std::lock_guard lock(mu_);
    running_.erase(key);
}

}  // namespace kestrelink::platform
