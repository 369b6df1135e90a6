#pragma once
// What the Windows socket implementations share: Winsock started once, sockets owned like
// descriptors, and Winsock's failures as OsErrors that keep Winsock's number.
#include <winsock2.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "util/errors.h"
#include "util/unique_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

// Starts Winsock 2.2 on the first call; later calls cost nothing. Throws OsError when it cannot.
void winsock_ready();

// An owned SOCKET: closed (closesocket) when its holder goes, moved but never copied.
struct SocketTraits {
    using handle_type = SOCKET;
    static SOCKET empty() noexcept { return INVALID_SOCKET; }
    static bool valid(SOCKET s) noexcept { return s != INVALID_SOCKET; }
    static void close(SOCKET s) noexcept;
};
using OwnedSocket = UniqueHandle<SocketTraits>;

// A new socket that child processes do not inherit (the service starts tools that would keep
// its connections open). Starts Winsock first. Throws OsError.
OwnedSocket open_socket(int family, int type, int protocol);

// The OsError of a failed Winsock call (windows_error of util/win32/windows_error.h): the errno
// value callers test (EADDRINUSE, ECONNRESET, ETIMEDOUT …), Winsock's number and Windows' text.
OsError winsock_error(int wsa, std::string_view subject = {});
// The same for WSAGetLastError().
OsError last_winsock_error(std::string_view subject = {});

// Sets an option that takes a number the size of an int (BOOL, DWORD, int). Throws OsError.
void set_int_option(SOCKET s, int level, int name, int value);
// SO_RCVTIMEO / SO_SNDTIMEO: whole milliseconds, at least one for any limit given (zero means
// none). Throws OsError.
void set_timeout_option(SOCKET s, int name, std::optional<std::chrono::nanoseconds> d);
// Blocking or not. Throws OsError.
void set_blocking(SOCKET s, bool on);

}  // namespace kestrelink::platform
