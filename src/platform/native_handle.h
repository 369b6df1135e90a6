#pragma once
// The system's handle of an open file, folder or socket where it crosses a seam: a descriptor
// on Linux; on Windows a HANDLE or a SOCKET, both the size of a pointer, so an int would cut
// them.
#include <cstdint>

namespace kestrelink::platform {

#if defined(_WIN32)
using native_handle = std::uintptr_t;
inline constexpr native_handle NO_NATIVE_HANDLE = ~native_handle(0);  // INVALID_HANDLE_VALUE, INVALID_SOCKET
#else
using native_handle = int;
inline constexpr native_handle NO_NATIVE_HANDLE = -1;
#endif

}  // namespace kestrelink::platform
