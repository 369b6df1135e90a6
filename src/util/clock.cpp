/*
 * Gives the program one replaceable source of time and waits, and a flag that threads can wait on.
 * clock() answers the installed clock or the real one, and the timed Event::wait asks it for the
 * real length of an interval before blocking. TestClock adds one offset, kept under its mutex, to
 * both wall and steady time, so the two jump together.
 */
#include "util/clock.h"

#include <thread>

#include "util/lasting.h"
#include "util/seam.h"

namespace kestrelink {

namespace {

Seam<Clock> clock_seam;

Clock& real_clock() {
    static Lasting<Clock> c;
    return c.get();
}

// Waits longer than this are taken as "for ever"; it keeps now() + d far from overflowing.
constexpr std::chrono::nanoseconds LONGEST_WAIT = std::chrono::hours(24 * 365 * 100);

}  // namespace

void Clock::sleep(std::chrono::nanoseconds d) const {
    std::chrono::nanoseconds real = scaled(d);
    if (real > LONGEST_WAIT) real = LONGEST_WAIT;
    if (real > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(real);
}

std::chrono::system_clock::time_point TestClock::wall_now() const {
    std::lock_guard<std::mutex> lock(mu_);
    return (still_ ? wall_at_ : std::chrono::system_clock::now()) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
}

std::chrono::steady_clock::time_point TestClock::steady_now() const {
    std::lock_guard<std::mutex> lock(mu_);
    return (still_ ? steady_at_ : std::chrono::steady_clock::now()) + offset_;
}

void TestClock::stand_still() {
    std::lock_guard<std::mutex> lock(mu_);
    // A second call keeps the first instants; taking new ones would let the stopped time jump
    // forward.
    if (still_) return;
    still_ = true;
    wall_at_ = std::chrono::system_clock::now();
    steady_at_ = std::chrono::steady_clock::now();
}

std::chrono::nanoseconds TestClock::scaled(std::chrono::nanoseconds d) const {
    double real = static_cast<double>(d.count()) * factor;
    // Compared as a double, since converting one beyond the range of long long is undefined. With
    // factor 0.001, 300 s becomes 0.3 s.
    if (real >= static_cast<double>(LONGEST_WAIT.count())) return LONGEST_WAIT;
    return std::chrono::nanoseconds(static_cast<long long>(real));
}

void TestClock::advance(std::chrono::nanoseconds d) {
    std::lock_guard<std::mutex> lock(mu_);
    offset_ += d;
}

Clock& clock() {
    return clock_seam.get(real_clock);
}

void set_clock(Clock* c) {
    clock_seam.set(c);
}

void Event::set() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        set_ = true;
    }
    cv_.notify_all();
}

void Event::clear() {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = false;
}

bool Event::is_set() const {
    std::lock_guard<std::mutex> lock(mu_);
    return set_;
}

bool Event::wait(std::chrono::nanoseconds d) const {
    std::chrono::nanoseconds real = clock().scaled(d);
    if (real > LONGEST_WAIT) real = LONGEST_WAIT;
    std::unique_lock<std::mutex> lock(mu_);
    // Zero or less only polls the flag.
    if (real <= std::chrono::nanoseconds::zero()) return set_;
    // The flag decides, not the wake-up: a clear() that gets in before a woken thread has the lock
    // sends it back to waiting.
    return cv_.wait_for(lock, real, [this] { return set_; });
}

void Event::wait() const {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return set_; });
}

}  // namespace kestrelink
