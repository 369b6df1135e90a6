#pragma once
// The one clock of the program. Every "now" and every wait goes through it, so tests can run
// the long waits of the service (300 s, 120 s, 15 s, 6 h) in milliseconds and move wall time.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrelink {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point wall_now() const { return std::chrono::system_clock::now(); }
    virtual std::chrono::steady_clock::time_point steady_now() const { return std::chrono::steady_clock::now(); }
    // The real length of a nominal interval.
    virtual std::chrono::nanoseconds scaled(std::chrono::nanoseconds d) const { return d; }
    // Pauses the calling thread for the nominal interval `d` (its scaled length). A test clock
    // may note the pause or pass it in no time.
    virtual void sleep(std::chrono::nanoseconds d) const;
};

// A clock whose intervals are `factor` times the nominal ones and whose wall time is moved by
// `offset`; steady time is moved by `offset` too, so a test can jump past a time window.
class TestClock : public Clock {
public:
    explicit TestClock(double factor = 1.0) : factor(factor) {}
    std::chrono::system_clock::time_point wall_now() const override;
    std::chrono::steady_clock::time_point steady_now() const override;
    std::chrono::nanoseconds scaled(std::chrono::nanoseconds d) const override;
    void advance(std::chrono::nanoseconds d);
    // From now on wall and steady time move only by advance(), so a test that looks at the very
    // edge of a window is not pushed past it by the real time a busy machine takes meanwhile.
    // Waits still last their scaled length.
    void stand_still();

    double factor;

private:
    mutable std::mutex mu_;
    std::chrono::nanoseconds offset_{0};
    bool still_ = false;
    std::chrono::system_clock::time_point wall_at_{};
    std::chrono::steady_clock::time_point steady_at_{};
};

Clock& clock();
// Installs `c` for the whole process (nullptr: the real clock). Tests only; `c` must outlive
// every thread that uses it.
void set_clock(Clock* c);

// A settable flag that threads wait on, like a stop event.
class Event {
public:
    void set();
    void clear();
    bool is_set() const;
    // Waits at most the nominal interval `d` (scaled by the clock); true when the event is set.
    bool wait(std::chrono::nanoseconds d) const;
    // Waits without limit.
    void wait() const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace kestrelink
