#pragma once
// Deferred work on the window thread: the interpreter's timers in the window, a clock that a
// test moves by hand in tests.
#include <functional>

namespace kestrelink::tk {

class Timers {
public:
    virtual ~Timers() = default;
    // Runs `fn` once, on the window thread, when `ms` milliseconds have passed (0: as soon as
    // the window is idle). What `fn` throws is reported and logged, never passed on.
    virtual void after(int ms, std::function<void()> fn) = 0;
};

}  // namespace kestrelink::tk
