#pragma once
// A client connection from a chosen loopback address, so one test plays several computers
// (127.0.0.2 is "another computer" to the service, yet passes the allow-list). Inline on
// purpose: it hands back a platform socket, which the test support library does not link.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/sockets.h"

namespace kestrelink::test {

// Starts a connection to `dest`:`port` from `source` ("": the system's choice) and returns
// without waiting for the handshake; finish_connect waits for it. Both IPv4 or both IPv6. Throws
// std::runtime_error naming the step that failed.
inline platform::Socket start_connect(const std::string& source, const std::string& dest, uint16_t port) {
    const bool v6 = dest.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::to_string(errno));
    platform::Socket s = platform::Socket::from_native(fd);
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
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), len) != 0)
            throw std::runtime_error("bind " + source + ": " + std::to_string(errno));
    }
    fill(to, dest, port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), len) != 0 && errno != EINPROGRESS)
        throw std::runtime_error("connect: " + std::to_string(errno));
    return s;
}

// Waits at most `limit` for the handshake start_connect began (a listener whose queue is full
// drops the attempt, and the system would retry only a second later), then makes the socket
// blocking. Throws std::runtime_error when it failed or did not end in time.
inline void finish_connect(platform::Socket& s, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    pollfd p{s.native(), POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) throw std::runtime_error("connect: timed out");
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.native(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) throw std::runtime_error("connect: " + std::to_string(err));
    ::fcntl(s.native(), F_SETFL, ::fcntl(s.native(), F_GETFL) & ~O_NONBLOCK);
}

// A whole connection: start_connect, then finish_connect.
inline platform::Socket connect_from(const std::string& source, const std::string& dest, uint16_t port,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    platform::Socket s = start_connect(source, dest, port);
    finish_connect(s, limit);
    return s;
}

}  // namespace kestrelink::test
