#pragma once
// A seam: the implementation a test installed, or the program's own one. Every seam of the
// platform is registered in platform/registry.cpp; the clock, which util itself needs, keeps
// its own in util/clock.cpp, and the calls on files theirs in util/system_file.cpp. The own
// implementations live in a Lasting: detached threads may still reach them while the process
// ends.
//
// The program's own implementation is made on the first use that finds nothing installed, never
// before and never while a fake stands in: tests that install fakes do not depend on what the
// machine offers. Making one may throw, e.g. a stand-in on a machine that lacks it: only a use
// that found no fake installed sees the exception.
#include <atomic>

namespace kestrelink {

template <class T>
class Seam {
public:
    T& get(T& (*native)()) const {
        T* p = installed_.load(std::memory_order_acquire);
        return p ? *p : native();
    }
    // nullptr: the program's own again. The installed object must outlive every user.
    void set(T* p) { installed_.store(p, std::memory_order_release); }

private:
    std::atomic<T*> installed_{nullptr};
};

}  // namespace kestrelink
