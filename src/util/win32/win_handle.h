#pragma once
// An owned Windows handle (a file, a folder, a process, a token, a pipe, an event, a job): closed
// when its holder goes, moved but never copied. Every Windows implementation that keeps a handle
// keeps it in one.
#include <windows.h>

#include <memory>

#include "util/unique_handle.h"

namespace kestrelink {

// Some calls fail with INVALID_HANDLE_VALUE, others with a null handle: neither is closed.
struct WinHandleTraits {
    using handle_type = HANDLE;
    static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) noexcept { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
using WinHandle = UniqueHandle<WinHandleTraits>;

// Memory the system handed out from its local heap (a security descriptor, a SID's text): given
// back with LocalFree when its holder goes.
struct FreeLocal {
    void operator()(void* p) const noexcept { LocalFree(p); }
};
template <class T>
using LocalMemory = std::unique_ptr<T, FreeLocal>;

}  // namespace kestrelink
