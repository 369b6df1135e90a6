#pragma once
// The registry behind every seam: the installed implementation, or the platform's own one.
// Tests install fakes; the platform's objects are never destroyed, because detached threads
// may still reach them while the process ends.
#include <atomic>

namespace kestrelink::platform {

template <class T>
class Seam {
public:
    T& get(T& native) const {
        T* p = installed_.load(std::memory_order_acquire);
        return p ? *p : native;
    }
    void set(T* p) { installed_.store(p, std::memory_order_release); }

private:
    std::atomic<T*> installed_{nullptr};
};

}  // namespace kestrelink::platform
