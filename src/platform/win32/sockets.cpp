#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/win32/winsock.h"
#include "util/errors.h"

namespace kestrelink::platform {

namespace {

const char* const TIMED_OUT = "время ожидания истекло";

// select's limit until `deadline`; none waits without limit.
std::optional<timeval> select_limit(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return std::nullopt;
    auto us = std::chrono::ceil<std::chrono::microseconds>(*deadline - std::chrono::steady_clock::now()).count();
    us = std::clamp<long long>(us, 0, (1LL << 30) * 1000);
    timeval tv{};
    tv.tv_sec = static_cast<long>(us / 1000000);
    tv.tv_usec = static_cast<long>(us % 1000000);
    return tv;
}

// Waits until one of `read` is readable, `write` writable or `failed` has failed (a connection
// attempt that did not succeed shows there), at most until `deadline`. Answers how many are
// ready: 0 when the time ran out. Throws OsError.
int wait_for(std::initializer_list<SOCKET> read, SOCKET write,
             std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        fd_set readable, writable, failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        for (SOCKET s : read)
            FD_SET(s, &readable);
        if (write != INVALID_SOCKET) {
            FD_SET(write, &writable);
            FD_SET(write, &failed);
        }
        std::optional<timeval> limit = select_limit(deadline);
        const int n = ::select(0, &readable, &writable, &failed, limit ? &*limit : nullptr);
        if (n != SOCKET_ERROR) return n;
        if (::WSAGetLastError() != WSAEINTR) throw last_winsock_error();
    }
}

std::string ip_text(const in6_addr& addr) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &addr, text, sizeof text);
    return text;
}

// A connection the system handed out, ready for blocking use: an accepted socket takes over the
// listener's non-blocking mode and may be inheritable, and neither suits a connection.
Socket connection(OwnedSocket s) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s.get()), HANDLE_FLAG_INHERIT, 0);
    set_blocking(s.get(), true);
    return Socket::from_native(s.release());
}

// One connection from the listen queue of the non-blocking listener `s`; none when the queue is
// empty. Throws OsError for a failure of accept itself (no free sockets, for one).
std::optional<Accepted> take_from(SOCKET listener) {
    for (;;) {
        sockaddr_in6 peer{};
        int len = sizeof peer;
        OwnedSocket c(::accept(listener, reinterpret_cast<sockaddr*>(&peer), &len));
        if (!c.valid()) {
            const int error = ::WSAGetLastError();
            // A connection its peer dropped while it waited is simply gone; the next one counts.
            if (error == WSAEINTR || error == WSAECONNRESET || error == WSAECONNABORTED) continue;
            if (error == WSAEWOULDBLOCK) return std::nullopt;
            throw winsock_error(error);
        }
        Accepted a;
        sockaddr_in6 local{};
        len = sizeof local;
        if (::getsockname(c.get(), reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            a.local_ip = ip_text(local.sin6_addr);
            a.local_port = ntohs(local.sin6_port);
        }
        a.socket = connection(std::move(c));
        a.peer_ip = ip_text(peer.sin6_addr);
        a.peer_port = ntohs(peer.sin6_port);
        return a;
    }
}

// A datagram socket on loopback that sends to itself: one byte makes it readable, which ends a
// select that waits on it beside the listener.
OwnedSocket make_wake_socket() {
    OwnedSocket s = open_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0)
        throw last_winsock_error();
    return s;
}

}  // namespace

struct Socket::Handle {
    OwnedSocket s;
};

struct Listener::Handles {
    OwnedSocket s;
    OwnedSocket wake;
};

Socket::Socket() = default;

Socket Socket::from_native(native_handle s) {
    OwnedSocket owned(static_cast<SOCKET>(s));  // closed even when the holder cannot be made
    Socket out;
    if (owned.valid()) out.handle_ = std::make_unique<Handle>(Handle{std::move(owned)});
    return out;
}

Socket::~Socket() = default;
Socket::Socket(Socket&& o) noexcept = default;
Socket& Socket::operator=(Socket&& o) noexcept = default;

native_handle Socket::native() const {
    return handle_ ? static_cast<native_handle>(handle_->s.get()) : NO_NATIVE_HANDLE;
}

void Socket::set_recv_timeout(std::optional<std::chrono::nanoseconds> d) {
    set_timeout_option(static_cast<SOCKET>(native()), SO_RCVTIMEO, d);
}

void Socket::set_send_timeout(std::optional<std::chrono::nanoseconds> d) {
    set_timeout_option(static_cast<SOCKET>(native()), SO_SNDTIMEO, d);
}

size_t Socket::recv(char* buf, size_t n) {
    const int ask = static_cast<int>(std::min<size_t>(n, INT_MAX));
    for (;;) {
        const int got = ::recv(static_cast<SOCKET>(native()), buf, ask, 0);
        if (got >= 0) return static_cast<size_t>(got);
        const int error = ::WSAGetLastError();
        if (error == WSAEINTR) continue;
        if (error == WSAETIMEDOUT || error == WSAEWOULDBLOCK) throw TimeoutError(TIMED_OUT);
        throw winsock_error(error);
    }
}

void Socket::send_all(std::string_view data) {
    while (!data.empty()) {
        const int ask = static_cast<int>(std::min<size_t>(data.size(), INT_MAX));
        const int sent = ::send(static_cast<SOCKET>(native()), data.data(), ask, 0);
        if (sent < 0) {
            const int error = ::WSAGetLastError();
            if (error == WSAEINTR) continue;
            if (error == WSAETIMEDOUT || error == WSAEWOULDBLOCK) throw TimeoutError(TIMED_OUT);
            throw winsock_error(error);
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
}

size_t Socket::unread() const noexcept {
    u_long n = 0;
    if (!handle_ || ::ioctlsocket(handle_->s.get(), FIONREAD, &n) != 0) return 0;
    return static_cast<size_t>(n);
}

void Socket::shutdown_send() noexcept {
    if (handle_) ::shutdown(handle_->s.get(), SD_SEND);
}

void Socket::close() noexcept {
    handle_.reset();
}

Listener::Listener(uint16_t port, int backlog) : handles_(std::make_unique<Handles>()) {
    OwnedSocket s = open_socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    set_int_option(s.get(), IPPROTO_IPV6, IPV6_V6ONLY, 0);
    // No other socket may bind the port while this one holds it, whatever options it asks for.
    set_int_option(s.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(port);
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Windows answers "access denied" when the holder of the port took it exclusively: to
        // the caller that is a port in use like any other; the message keeps Windows' word.
        const int error = ::WSAGetLastError();
        if (error == WSAEACCES) throw windows_error_as(EADDRINUSE, WSAEACCES);
        throw winsock_error(error);
    }
    if (::listen(s.get(), backlog) != 0) throw last_winsock_error();
    int len = sizeof addr;
    if (::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw last_winsock_error();
    port_ = ntohs(addr.sin6_port);
    set_blocking(s.get(), false);
    handles_->wake = make_wake_socket();
    handles_->s = std::move(s);
}

// Here, where the platform's handles are complete.
Listener::~Listener() {
    close();
}

std::optional<Accepted> Listener::take_pending() {
    return take_from(handles_->s.get());
}

void Listener::wait_ready(std::optional<std::chrono::steady_clock::time_point> deadline) {
    wait_for({handles_->s.get(), handles_->wake.get()}, INVALID_SOCKET, deadline);
}

void Listener::wake() noexcept {
    if (handles_->wake.valid()) ::send(handles_->wake.get(), "", 1, 0);
}

void Listener::release() noexcept {
    handles_->s.reset();
    handles_->wake.reset();
}

Socket connect_tcp(const std::string& host, uint16_t port, std::optional<std::chrono::nanoseconds> timeout) {
    winsock_ready();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // getaddrinfo answers with a Winsock error number, and sets no last error of its own.
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw winsock_error(rc, host);
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    std::optional<OsError> last;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        try {
            OwnedSocket s = open_socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
            set_blocking(s.get(), false);
            if (::connect(s.get(), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
                if (::WSAGetLastError() != WSAEWOULDBLOCK) throw last_winsock_error();
                if (wait_for({}, s.get(), deadline) == 0) throw winsock_error(WSAETIMEDOUT);
                int error = 0;
                int len = sizeof error;
                ::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
                if (error != 0) throw winsock_error(error);
            }
            set_blocking(s.get(), true);
            return Socket::from_native(s.release());
        } catch (const OsError& e) {
            // Out of time, nothing else is tried; any other failure leaves the next address.
            if (e.code == ETIMEDOUT) throw;
            last = e;
        }
    }
    throw last ? *last : winsock_error(WSAECONNREFUSED);
}

std::vector<bool> readable(const std::vector<native_handle>& sockets, std::chrono::nanoseconds wait) noexcept {
    std::vector<bool> ready(sockets.size(), false);
    try {
        std::vector<WSAPOLLFD> fds(sockets.size());
        for (size_t i = 0; i < sockets.size(); ++i)
            fds[i] = {static_cast<SOCKET>(sockets[i]), POLLRDNORM, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        if (fds.empty() || ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()),
                                     static_cast<INT>(std::clamp<long long>(ms, 0, INT_MAX))) <= 0)
            return ready;
        for (size_t i = 0; i < fds.size(); ++i)
            ready[i] = fds[i].revents != 0;
    } catch (...) {
    }
    return ready;
}

}  // namespace kestrelink::platform
