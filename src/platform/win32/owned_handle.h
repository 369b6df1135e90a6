#pragma once
// One owner per kernel handle (process, thread, pipe, event, job): closed when the owner goes,
// on every path.
#include <windows.h>

#include <memory>

namespace kestrelink::platform {

struct HandleCloser {
    void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// Takes `h`; the invalid handle of the file functions owns nothing.
inline OwnedHandle own_handle(HANDLE h) noexcept {
    return OwnedHandle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

}  // namespace kestrelink::platform
