#include "platform/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <utility>

#include "platform/linux/fd.h"
#include "util/errors.h"

namespace kestrelink::platform {

struct UdpSocket::Handle {
    Fd fd;
};

namespace {

sockaddr_in ipv4(const std::string& ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) throw os_error(EINVAL);
    return sa;
}

}  // namespace

UdpSocket::UdpSocket() {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) throw os_error(errno);
    handle_ = std::make_unique<Handle>(Handle{std::move(fd)});
}

UdpSocket::~UdpSocket() = default;
UdpSocket::UdpSocket(UdpSocket&& o) noexcept = default;
UdpSocket& UdpSocket::operator=(UdpSocket&& o) noexcept = default;

void UdpSocket::close() noexcept {
    handle_.reset();
}

// NO_NATIVE_HANDLE once closed, so a late call fails like any call on a closed socket.
native_handle UdpSocket::native() const {
    return handle_ ? handle_->fd.get() : NO_NATIVE_HANDLE;
}

// Linux gives a port to one socket only unless every holder asked to share it (SO_REUSEADDR or
// SO_REUSEPORT); this socket never asks, so it neither shares nor lets others share.
void UdpSocket::bind_any(uint16_t port) {
    sockaddr_in sa = ipv4("0.0.0.0", port);
    if (::bind(native(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) throw os_error(errno);
}

uint16_t UdpSocket::port() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(native(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) throw os_error(errno);
    return ntohs(sa.sin_port);
}

void UdpSocket::set_broadcast(bool on) {
    int v = on ? 1 : 0;
    if (setsockopt(native(), SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0) throw os_error(errno);
}

void UdpSocket::set_recv_timeout(std::optional<std::chrono::nanoseconds> d) {
    timeval tv{};
    if (d) {
        auto us = std::chrono::duration_cast<std::chrono::microseconds>(*d).count();
        if (us <= 0) us = 1;  // zero would mean "no limit"
        tv.tv_sec = static_cast<time_t>(us / 1'000'000);
        tv.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
    }
    if (setsockopt(native(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) throw os_error(errno);
}

// A plain SO_RCVBUF is capped at net.core.rmem_max (about 200 KiB unless raised), far below
// what a burst of probes needs. A privileged process (the service runs as root, as it runs as
// SYSTEM on Windows, where no such cap exists) may pass the cap with SO_RCVBUFFORCE; any other
// gets what the cap allows.
size_t UdpSocket::set_recv_buffer(size_t bytes) {
    const int v = static_cast<int>(std::min<size_t>(bytes, INT_MAX / 2));
    if (setsockopt(native(), SOL_SOCKET, SO_RCVBUFFORCE, &v, sizeof v) != 0) {
        if (errno != EPERM) throw os_error(errno);
        if (setsockopt(native(), SOL_SOCKET, SO_RCVBUF, &v, sizeof v) != 0) throw os_error(errno);
    }
    int got = 0;
    socklen_t len = sizeof got;
    if (getsockopt(native(), SOL_SOCKET, SO_RCVBUF, &got, &len) != 0) throw os_error(errno);
    return static_cast<size_t>(got);
}

std::optional<Datagram> UdpSocket::receive(size_t max) {
    Datagram d;
    d.data.resize(max);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // MSG_TRUNC makes the call report the datagram's real length, so an over-long one is told
    // apart from one that just fits.
    ssize_t n;
    do {
        n = ::recvfrom(native(), d.data.data(), max, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        throw os_error(errno);
    }
    d.truncated = static_cast<size_t>(n) > max;
    d.data.resize(d.truncated ? max : static_cast<size_t>(n));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    d.ip = text;
    d.port = ntohs(from.sin_port);
    return d;
}

void UdpSocket::send_to(std::string_view data, const std::string& ip, uint16_t port) {
    sockaddr_in sa = ipv4(ip, port);
    ssize_t n;
    do {
        n = ::sendto(native(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw os_error(errno);
}

}  // namespace kestrelink::platform
