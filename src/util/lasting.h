#pragma once
// The one way to keep an object until the process ends: built in place and never destroyed.
// Anything a detached thread may still reach while the process ends lives in one, so no static
// destructor can run under that thread's feet.
//
//   const Regex& pattern() {
//       static Lasting<Regex> re("^x");  // built on first use, thread-safe
//       return re.get();
//   }
#include <new>
#include <utility>

namespace kestrelink {

template <class T>
class Lasting {
public:
    template <class... Args>
    explicit Lasting(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    Lasting(const Lasting&) = delete;
    Lasting& operator=(const Lasting&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kestrelink
