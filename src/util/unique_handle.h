#pragma once
// One owner of a system handle (a descriptor, a Windows HANDLE, a SOCKET): closed when its
// holder goes, moved but never copied. The system's part is a small traits type:
//
//     struct Traits {
//         using handle_type = ...;
//         static handle_type empty() noexcept;          // the value that holds nothing
//         static bool valid(handle_type h) noexcept;    // whether `h` must be closed
//         static void close(handle_type h) noexcept;    // called once for each valid handle
//     };
//
// platform/linux/fd.h (Fd), util/win32/win_handle.h (WinHandle) and platform/win32/winsock.h
// (OwnedSocket) are its three forms.
#include <utility>

namespace kestrelink {

template <class Traits>
class UniqueHandle {
public:
    using handle_type = typename Traits::handle_type;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(handle_type h) noexcept : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    handle_type get() const noexcept { return h_; }
    bool valid() const noexcept { return Traits::valid(h_); }
    explicit operator bool() const noexcept { return valid(); }
    // Gives the handle up without closing it; the holder holds nothing then.
    handle_type release() noexcept { return std::exchange(h_, Traits::empty()); }
    // Closes the held handle (if any) and holds `h` instead.
    void reset(handle_type h = Traits::empty()) noexcept {
        if (valid()) Traits::close(h_);
        h_ = h;
    }

private:
    handle_type h_ = Traits::empty();
};

}  // namespace kestrelink
