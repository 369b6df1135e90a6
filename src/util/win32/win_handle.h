#pragma once
// An owned Windows handle (a file, a folder, a process, a token, a pipe, an event, a job): closed
// when its holder goes, moved but never copied. Every Windows implementation that keeps a handle
// keeps it in one.
#include <windows.h>

#include <memory>
#include <utility>

namespace kestrelink {

class WinHandle {
public:
    WinHandle() = default;
    explicit WinHandle(HANDLE h) noexcept : h_(h) {}
    ~WinHandle() { reset(); }
    WinHandle(WinHandle&& o) noexcept : h_(o.release()) {}
    WinHandle& operator=(WinHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;

    HANDLE get() const noexcept { return h_; }
    // Some calls fail with INVALID_HANDLE_VALUE, others with a null handle.
    bool valid() const noexcept { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    explicit operator bool() const noexcept { return valid(); }
    // Gives the handle up without closing it.
    HANDLE release() noexcept { return std::exchange(h_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) noexcept {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Memory the system handed out from its local heap (a security descriptor, a SID's text): given
// back with LocalFree when its holder goes.
struct FreeLocal {
    void operator()(void* p) const noexcept { LocalFree(p); }
};
template <class T>
using LocalMemory = std::unique_ptr<T, FreeLocal>;

}  // namespace kestrelink
