#include "platform/win32/winsock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include "platform/system_error.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

struct Meaning {
    int wsa;
    int errno_value;
};

// The Winsock errors whose meaning callers test or show as the usual errno value. The first
// entry of an errno value gives its text.
constexpr Meaning MEANINGS[] = {
    {WSAEADDRINUSE, EADDRINUSE},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAECONNRESET, ECONNRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAEWOULDBLOCK, EWOULDBLOCK},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEALREADY, EALREADY},
    {WSAEINTR, EINTR},
    {WSAEMFILE, EMFILE},
    {WSAENOBUFS, ENOBUFS},
    {WSAEINVAL, EINVAL},
    {WSAEFAULT, EFAULT},
    {WSAEACCES, EACCES},
    {WSAEBADF, EBADF},
    {WSAENOTSOCK, ENOTSOCK},
    {WSAEMSGSIZE, EMSGSIZE},
    {WSAENOTCONN, ENOTCONN},
    {WSAEISCONN, EISCONN},
    {WSAESHUTDOWN, EPIPE},
    {WSAENETDOWN, ENETDOWN},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAENETRESET, ENETRESET},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAEAFNOSUPPORT, EAFNOSUPPORT},
    {WSAEPROTONOSUPPORT, EPROTONOSUPPORT},
    {WSAEOPNOTSUPP, EOPNOTSUPP},
};

// The numbers of errno_of_winsock with the system's own texts of the Winsock errors behind them.
class WinsockErrors : public std::error_category {
public:
    const char* name() const noexcept override { return "winsock"; }
    std::string message(int code) const override {
        for (const Meaning& m : MEANINGS)
            if (m.errno_value == code) return system_error_text(m.wsa);
        return system_error_text(code);
    }
};

const std::error_category& winsock_errors() {
    static Lasting<WinsockErrors> category;
    return category.get();
}

}  // namespace

void winsock_ready() {
    // Started once for the life of the process and never cleaned up: sockets may still close on
    // other threads while the process ends.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw winsock_error(started, "WSAStartup");
}

void OwnedSocket::reset(SOCKET s) noexcept {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
    s_ = s;
}

OwnedSocket open_socket(int family, int type, int protocol) {
    winsock_ready();
    OwnedSocket s(::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!s.valid()) throw last_winsock_error();
    return s;
}

int errno_of_winsock(int wsa) noexcept {
    for (const Meaning& m : MEANINGS)
        if (m.wsa == wsa) return m.errno_value;
    return wsa;
}

OsError winsock_error(int wsa, std::string_view subject) {
    return os_error(std::error_code(errno_of_winsock(wsa), winsock_errors()), subject);
}

OsError last_winsock_error(std::string_view subject) {
    return winsock_error(::WSAGetLastError(), subject);
}

void set_int_option(SOCKET s, int level, int name, int value) {
    if (::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        throw last_winsock_error();
}

void set_timeout_option(SOCKET s, int name, std::optional<std::chrono::nanoseconds> d) {
    long long ms = 0;  // no limit
    if (d) ms = std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(*d).count());
    set_int_option(s, SOL_SOCKET, name, static_cast<int>(std::min<long long>(ms, INT_MAX)));
}

void set_blocking(SOCKET s, bool on) {
    u_long non_blocking = on ? 0 : 1;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) throw last_winsock_error();
}

}  // namespace kestrelink::platform
