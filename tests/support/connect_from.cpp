#include "support/connect_from.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <stdexcept>

namespace kestrelink::test {

namespace {

// What differs between the two systems: how a socket is made, closed, switched to blocking and
// waited on, and where the last error is.
#ifdef _WIN32
using Raw = SOCKET;

Raw open_stream(int family) {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return INVALID_SOCKET;
    Raw s =
        ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    u_long non_blocking = 1;
    if (s != INVALID_SOCKET) ::ioctlsocket(s, FIONBIO, &non_blocking);
    return s;
}
bool valid(Raw s) {
    return s != INVALID_SOCKET;
}
void close_raw(Raw s) {
    ::closesocket(s);
}
int last_error() {
    return ::WSAGetLastError();
}
bool connect_started(int error) {
    return error == WSAEWOULDBLOCK;
}
void make_blocking(Raw s) {
    u_long non_blocking = 0;
    ::ioctlsocket(s, FIONBIO, &non_blocking);
}
// A failed attempt shows among the failed sockets, a finished one among the writable.
bool wait_connected(Raw s, std::chrono::milliseconds limit) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
    return ::select(0, nullptr, &writable, &failed, &tv) == 1;
}
#else
using Raw = int;

Raw open_stream(int family) {
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}
bool valid(Raw s) {
    return s >= 0;
}
void close_raw(Raw s) {
    ::close(s);
}
int last_error() {
    return errno;
}
bool connect_started(int error) {
    return error == EINPROGRESS;
}
void make_blocking(Raw s) {
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK);
}
bool wait_connected(Raw s, std::chrono::milliseconds limit) {
    pollfd p{s, POLLOUT, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}
#endif

// Closes the socket on every way out unless it is handed over.
struct Holder {
    Raw s;
    ~Holder() {
        if (valid(s)) close_raw(s);
    }
};

}  // namespace

platform::native_handle start_connect_native(const std::string& source, const std::string& dest, uint16_t port) {
    const bool v6 = dest.find(':') != std::string::npos;
    Holder h{open_stream(v6 ? AF_INET6 : AF_INET)};
    if (!valid(h.s)) throw std::runtime_error("socket: " + std::to_string(last_error()));
    sockaddr_storage to{}, from{};
    socklen_t len;
    auto fill = [&](sockaddr_storage& a, const std::string& ip, uint16_t p) {
        if (v6) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(p);
            ::inet_pton(AF_INET6, ip.c_str(), &a6->sin6_addr);
            len = sizeof(sockaddr_in6);
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(p);
            ::inet_pton(AF_INET, ip.c_str(), &a4->sin_addr);
            len = sizeof(sockaddr_in);
        }
    };
    if (!source.empty()) {
        fill(from, source, 0);
        if (::bind(h.s, reinterpret_cast<sockaddr*>(&from), len) != 0)
            throw std::runtime_error("bind " + source + ": " + std::to_string(last_error()));
    }
    fill(to, dest, port);
    if (::connect(h.s, reinterpret_cast<sockaddr*>(&to), len) != 0 && !connect_started(last_error()))
        throw std::runtime_error("connect: " + std::to_string(last_error()));
    const Raw s = h.s;
    h.s = Raw(-1);
    return static_cast<platform::native_handle>(s);
}

void finish_connect_native(platform::native_handle native, std::chrono::milliseconds limit) {
    const auto s = static_cast<Raw>(native);
    if (!wait_connected(s, limit)) throw std::runtime_error("connect: timed out");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
    if (err != 0) throw std::runtime_error("connect: " + std::to_string(err));
    make_blocking(s);
}

}  // namespace kestrelink::test
