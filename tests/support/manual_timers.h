#pragma once
// The window's timers on a clock that the test moves by hand, so a 6-second toast or a
// 3-second poll takes no time. Callbacks run inside advance(), on the test's thread, and what
// they throw is reported as the window's own timers report it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "tk/report.h"
#include "tk/timers.h"

namespace kestrelink::test {

class ManualTimers : public tk::Timers {
public:
    void after(int ms, std::function<void()> fn) override {
        pending_.push_back({now_ + std::max(ms, 0), serial_++, std::move(fn)});
    }

    // Moves the clock `ms` forward, running every timer that falls due on the way in the
    // order of its time (of its making, for one time), also those that the callbacks add.
    void advance(long long ms) {
        const long long target = now_ + ms;
        while (true) {
            const auto next = std::min_element(pending_.begin(), pending_.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.serial < b.serial;
            });
            if (next == pending_.end() || next->due > target) break;
            now_ = next->due;
            std::function<void()> fn = std::move(next->fn);
            pending_.erase(next);
            tk::guarded(fn);
        }
        now_ = target;
    }

    long long now() const { return now_; }
    size_t pending() const { return pending_.size(); }

private:
    struct Timer {
        long long due;
        uint64_t serial;
        std::function<void()> fn;
    };
    long long now_ = 0;
    uint64_t serial_ = 0;
    std::vector<Timer> pending_;
};

}  // namespace kestrelink::test
