#include "platform/udp.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "platform/win32/winsock.h"
#include "util/errors.h"

namespace kestrelink::platform {

struct UdpSocket::Handle {
    OwnedSocket s;
};

namespace {

sockaddr_in ipv4(const std::string& ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) throw os_error(EINVAL);
    return sa;
}

}  // namespace

UdpSocket::UdpSocket() : handle_(std::make_unique<Handle>(Handle{open_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)})) {}

UdpSocket::~UdpSocket() = default;
UdpSocket::UdpSocket(UdpSocket&& o) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept = default;

void UdpSocket::close() noexcept {
    handle_.reset();
}

// NO_NATIVE_HANDLE once closed, so a late call fails like any call on a closed socket.
native_handle UdpSocket::native() const {
    return handle_ ? static_cast<native_handle>(handle_->s.get()) : NO_NATIVE_HANDLE;
}

// Windows lets a socket that asks for SO_REUSEADDR bind a port another socket holds, unless
// that holder took it exclusively.
void UdpSocket::bind_any(uint16_t port) {
    const auto s = static_cast<SOCKET>(native());
    set_int_option(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    sockaddr_in sa = ipv4("0.0.0.0", port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // "Access denied" is how Windows refuses a port another socket holds exclusively; the
        // message keeps Windows' word.
        const int error = ::WSAGetLastError();
        if (error == WSAEACCES) throw windows_error_as(EADDRINUSE, WSAEACCES);
        throw winsock_error(error);
    }
}

uint16_t UdpSocket::port() const {
    sockaddr_in sa{};
    int len = sizeof sa;
    if (::getsockname(static_cast<SOCKET>(native()), reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw last_winsock_error();
    return ntohs(sa.sin_port);
}

void UdpSocket::set_broadcast(bool on) {
    set_int_option(static_cast<SOCKET>(native()), SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

void UdpSocket::set_recv_timeout(std::optional<std::chrono::nanoseconds> d) {
    set_timeout_option(static_cast<SOCKET>(native()), SO_RCVTIMEO, d);
}

// Windows sets no cap below what a burst of probes needs and reports the size it was given.
size_t UdpSocket::set_recv_buffer(size_t bytes) {
    const auto s = static_cast<SOCKET>(native());
    set_int_option(s, SOL_SOCKET, SO_RCVBUF, static_cast<int>(std::min<size_t>(bytes, INT_MAX)));
    int got = 0;
    int len = sizeof got;
    if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&got), &len) != 0) throw last_winsock_error();
    return static_cast<size_t>(got);
}

std::optional<Datagram> UdpSocket::receive(size_t max) {
    Datagram d;
    d.data.resize(max);
    sockaddr_in from{};
    for (;;) {
        int len = sizeof from;
        const int n =
            ::recvfrom(static_cast<SOCKET>(native()), d.data.data(), static_cast<int>(std::min<size_t>(max, INT_MAX)),
                       0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0) {
            d.data.resize(static_cast<size_t>(n));
            break;
        }
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR) continue;
        if (error == WSAETIMEDOUT || error == WSAEWOULDBLOCK) return std::nullopt;
        // An over-long datagram fills the buffer with its start and reports the rest as lost.
        if (error != WSAEMSGSIZE) throw winsock_error(error);
        d.truncated = true;
        break;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.ip = text;
    d.port = ntohs(from.sin_port);
    return d;
}

void UdpSocket::send_to(std::string_view data, const std::string& ip, uint16_t port) {
    sockaddr_in sa = ipv4(ip, port);
    for (;;) {
        const int n = ::sendto(static_cast<SOCKET>(native()), data.data(), static_cast<int>(data.size()), 0,
                               reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (n >= 0) return;
        if (::WSAGetLastError() != WSAEINTR) throw last_winsock_error();
    }
}

}  // namespace kestrelink::platform
