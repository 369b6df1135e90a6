/*
 * Wraps the system's TCP calls twice, over Winsock and over POSIX, and builds the shared helpers
 * after the #endif on the parts that differ, such as ready with its event masks and
 * last_socket_error. A listener goes through open_stream, allow_lingering, bind_to, listen_on,
 * readable and accept_one; a client through open_stream, connect_to, connect_ended and
 * pending_error. A refused call shows in the return value, so last_socket_error has to be asked
 * before another socket call replaces the number.
 */
#include "support/raw_socket.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace kestrelink::test {

using platform::native_handle;

namespace {

// `ip`:`port` as the system's address; throws when `ip` is no address.
struct Address {
    // Big and aligned enough for either family; zeroed, so the IPv6 flow and scope fields stay 0.
    sockaddr_storage storage{};
    socklen_t size = 0;

    Address(const std::string& ip, uint16_t port) {
        if (ip.find(':') != std::string::npos) {
            auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
            a6->sin6_family = AF_INET6;
            a6->sin6_port = htons(port);
            if (::inet_pton(AF_INET6, ip.c_str(), &a6->sin6_addr) != 1) throw std::runtime_error("address " + ip);
            size = sizeof(sockaddr_in6);
        } else {
            auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
            a4->sin_family = AF_INET;
            a4->sin_port = htons(port);
            if (::inet_pton(AF_INET, ip.c_str(), &a4->sin_addr) != 1) throw std::runtime_error("address " + ip);
            size = sizeof(sockaddr_in);
        }
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

}  // namespace

#ifdef _WIN32

void RawSocketTraits::close(native_handle s) noexcept {
    ::closesocket(static_cast<SOCKET>(s));
}

RawSocket open_stream(bool v6, bool blocking) {
    // Runs once per process, even with several threads calling; a failed start is remembered, and
    // later calls throw too.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup");
    // WSASocketW takes the no-inherit flag at creation, which plain socket cannot; overlapped,
    // socket's default, then has to be named.
    RawSocket s(static_cast<native_handle>(::WSASocketW(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
    if (s && !blocking) set_blocking(s.get(), false);
    return s;
}

void set_blocking(native_handle s, bool on) {
    u_long non_blocking = on ? 0 : 1;
    ::ioctlsocket(static_cast<SOCKET>(s), FIONBIO, &non_blocking);
}

RawSocket accept_one(native_handle listener) {
    RawSocket c(static_cast<native_handle>(::accept(static_cast<SOCKET>(listener), nullptr, nullptr)));
    u_long non_blocking = 1;
    // A connection that cannot be made non-blocking is closed and answered as none, so a caller
    // never gets one whose recv_some could wait.
    if (c && ::ioctlsocket(static_cast<SOCKET>(c.get()), FIONBIO, &non_blocking) != 0) c.reset();
    return c;
}

void allow_lingering(native_handle) {}

namespace {
constexpr short READABLE = POLLRDNORM, WRITABLE = POLLWRNORM;
bool ready(native_handle s, short events, int ms) {
    WSAPOLLFD p{static_cast<SOCKET>(s), events, 0};
    return ::WSAPoll(&p, 1, ms) > 0;
}
}  // namespace

// A failed attempt shows among the failed sockets, a finished one among the writable (WSAPoll
// does not report a failed connection on every Windows).
bool connect_ended(native_handle native, std::chrono::milliseconds limit) {
    const auto s = static_cast<SOCKET>(native);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // 1500 ms becomes 1 s and 500000 µs. Winsock ignores select's first argument.
    timeval tv{static_cast<long>(limit.count() / 1000), static_cast<long>(limit.count() % 1000 * 1000)};
    return ::select(0, nullptr, &writable, &failed, &tv) == 1;
}

int send_some(native_handle s, const char* data, size_t n) {
    // The cap keeps the size within an int; the caller sends what is left in further calls.
    return ::send(static_cast<SOCKET>(s), data, static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
}

int recv_some(native_handle s, char* buf, size_t n) {
    return ::recv(static_cast<SOCKET>(s), buf, static_cast<int>(n), 0);
}

int last_socket_error() {
    return ::WSAGetLastError();
}

bool would_block(int error) {
    return error == WSAEWOULDBLOCK;
}

// Winsock reports a connection still under way as WSAEWOULDBLOCK, the same number would_block asks
// for.
bool connect_in_progress(int error) {
    return error == WSAEWOULDBLOCK;
}

bool address_in_use(int error) {
    return error == WSAEADDRINUSE;
}

#else

void RawSocketTraits::close(native_handle s) noexcept {
    ::close(s);
}

RawSocket open_stream(bool v6, bool blocking) {
    return RawSocket(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0));
}

void set_blocking(native_handle s, bool on) {
    // The flags are read first so that changing O_NONBLOCK leaves the others as they were.
    const int flags = ::fcntl(s, F_GETFL);
    ::fcntl(s, F_SETFL, on ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

RawSocket accept_one(native_handle listener) {
    // Linux does not pass a listener's O_NONBLOCK on to its connections, so it is asked for here.
    // A listener that blocks waits in this call until somebody connects; ask readable first.
    return RawSocket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

// Takes effect only when called before bind_to.
void allow_lingering(native_handle s) {
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

namespace {
constexpr short READABLE = POLLIN, WRITABLE = POLLOUT;
bool ready(native_handle s, short events, int ms) {
    pollfd p{s, events, 0};
    // poll also reports errors and hang-ups nobody asked for, so true means the next call will not
    // wait, not that it will succeed. A timeout and a failed poll both give false; a negative `ms`
    // waits without limit.
    return ::poll(&p, 1, ms) > 0;
}
}  // namespace

bool connect_ended(native_handle s, std::chrono::milliseconds limit) {
    return ready(s, WRITABLE, static_cast<int>(limit.count()));
}

int send_some(native_handle s, const char* data, size_t n) {
    // Without MSG_NOSIGNAL, SIGPIPE would by default end the test process.
    return static_cast<int>(::send(s, data, std::min<size_t>(n, 1 << 20), MSG_NOSIGNAL));
}

// 0 for a non-empty buffer means the peer has finished sending.
int recv_some(native_handle s, char* buf, size_t n) {
    return static_cast<int>(::recv(s, buf, n, 0));
}

int last_socket_error() {
    return errno;
}

bool would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool connect_in_progress(int error) {
    return error == EINPROGRESS;
}

bool address_in_use(int error) {
    return error == EADDRINUSE;
}

#endif

bool readable(native_handle s, int ms) {
    return ready(s, READABLE, ms);
}

bool writable(native_handle s, int ms) {
    return ready(s, WRITABLE, ms);
}

bool bind_to(native_handle s, const std::string& ip, uint16_t port) {
    const Address a(ip, port);
    return ::bind(s, a.get(), a.size) == 0;
}

bool connect_to(native_handle s, const std::string& ip, uint16_t port) {
    const Address a(ip, port);
    return ::connect(s, a.get(), a.size) == 0;
}

bool listen_on(native_handle s, int queue) {
    return ::listen(s, queue) == 0;
}

// Needed after bind_to with port 0, where the system picks a free port.
uint16_t bound_port(native_handle s) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// Reading SO_ERROR also clears it, so a second call may answer 0 for a failed connection: keep the
// first answer.
int pending_error(native_handle s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return last_socket_error();
    return err;
}

}  // namespace kestrelink::test
