/*
 * Opens sockets, sets their options and turns Winsock error numbers into OsError. open_socket runs
 * winsock_ready first, while the setters expect a socket already open. A refused option throws the
 * calling thread's last Winsock error.
 */
#include "platform/win32/winsock.h"

#include <algorithm>
#include <climits>

namespace kestrelink::platform {

void winsock_ready() {
    // Started once for the life of the process and never cleaned up: sockets may still close on
    // other threads while the process ends.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // WSAStartup returns its error instead of setting the last one; the number is kept, so after a
    // failed start later calls throw it again.
    if (started != 0) throw winsock_error(started, "WSAStartup");
}

void SocketTraits::close(SOCKET s) noexcept {
    ::closesocket(s);
}

OwnedSocket open_socket(int family, int type, int protocol) {
    winsock_ready();
    OwnedSocket s(::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!s.valid()) throw last_winsock_error();
    return s;
}

OsError winsock_error(int wsa, std::string_view subject) {
    return windows_error(static_cast<uint32_t>(wsa), subject);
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
    // Rounded up and at least 1, because 0 would mean no limit: 1.2 ms gives 2, a zero duration
    // gives 1.
    if (d) ms = std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(*d).count());
    set_int_option(s, SOL_SOCKET, name, static_cast<int>(std::min<long long>(ms, INT_MAX)));
}

void set_blocking(SOCKET s, bool on) {
    u_long non_blocking = on ? 0 : 1;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) throw last_winsock_error();
}

}  // namespace kestrelink::platform
