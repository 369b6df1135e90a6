/*
 * Carries TCP over blocking sockets whose time limits the kernel keeps, and accepts connections
 * through a non-blocking listener whose wait can be interrupted. wait_ready sleeps until a
 * connection, a wake or the deadline; take_pending then takes one connection off the queue and
 * hands it out as a blocking Socket. connect_tcp goes the other way: it connects without blocking,
 * so that one deadline covers the addresses it tries, and makes the socket blocking again before
 * returning it. Descriptors are owned by Fd from the moment they are made, so a throw halfway
 * closes them.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/linux/fd.h"
#include "util/errors.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

const char* const TIMED_OUT = "время ожидания истекло";

// Splits a limit into whole seconds and microseconds: 1.5 s becomes 1 and 500000. A limit of 500
// ns would cut to zero, so it is raised to 1 microsecond.
timeval to_timeval(std::optional<std::chrono::nanoseconds> d) {
    timeval tv{};
    if (!d) return tv;  // zero: no limit
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(*d).count();
    if (us < 1) us = 1;  // a zero would mean "no limit"
    tv.tv_sec = static_cast<time_t>(us / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    return tv;
}

// Rounds up, so 0.4 ms left still sleeps 1 ms instead of spinning on zero waits. No deadline gives
// -1, poll's endless wait; a passed one gives 0. The cap keeps a far deadline within int.
int poll_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// getaddrinfo reports its failures in numbers of its own, with texts of its own.
class ResolverErrors : public std::error_category {
public:
    const char* name() const noexcept override { return "getaddrinfo"; }
    std::string message(int code) const override { return gai_strerror(code); }
};

const std::error_category& resolver_errors() {
    static Lasting<ResolverErrors> category;
    return category.get();
}

std::string ip_text(const in6_addr& addr) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &addr, text, sizeof text);
    return text;
}

// A socket left non-blocking would fail with EAGAIN as soon as no data is there, and recv would
// report that as a time-out.
void set_blocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// One connection from the listen queue of the non-blocking listener `fd`; none when the queue is
// empty. Throws OsError for a failure of accept itself (no free descriptors, for one).
std::optional<Accepted> take_from(int fd) {
    for (;;) {
        sockaddr_in6 peer{};
        socklen_t len = sizeof peer;
        // The new socket is blocking: Linux does not pass the listener's O_NONBLOCK on.
        Fd c(::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
        if (!c.valid()) {
            // A connection its peer dropped while it waited is simply gone; the next one counts.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
            throw os_error(errno);
        }
        Accepted a;
        sockaddr_in6 local{};
        // accept4 has overwritten len with the peer address's size, so it is set again. If
        // getsockname fails, the connection is still handed out, with the local address left
        // unset.
        len = sizeof local;
        if (getsockname(c.get(), reinterpret_cast<sockaddr*>(&local), &len) == 0) {
            a.local_ip = ip_text(local.sin6_addr);
            a.local_port = ntohs(local.sin6_port);
        }
        // release gives up c's ownership, so the descriptor is closed by the Socket alone.
        a.socket = Socket::from_native(c.release());
        a.peer_ip = ip_text(peer.sin6_addr);
        a.peer_port = ntohs(peer.sin6_port);
        return a;
    }
}

}  // namespace

struct Socket::Handle {
    Fd fd;
};

struct Listener::Handles {
    Fd fd;
    Pipe wake;
};

Socket::Socket() = default;

Socket Socket::from_native(native_handle fd) {
    Fd owned(fd);  // closed even when the holder cannot be made
    Socket s;
    // A negative descriptor yields a Socket without a handle, the same state that close leaves
    // behind.
    if (owned.valid()) s.handle_ = std::make_unique<Handle>(Handle{std::move(owned)});
    return s;
}

Socket::~Socket() = default;
Socket::Socket(Socket&& o) noexcept = default;
Socket& Socket::operator=(Socket&& o) noexcept = default;

native_handle Socket::native() const {
    return handle_ ? handle_->fd.get() : NO_NATIVE_HANDLE;
}

void Socket::set_recv_timeout(std::optional<std::chrono::nanoseconds> d) {
    timeval tv = to_timeval(d);
    if (setsockopt(native(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) throw os_error(errno);
}

void Socket::set_send_timeout(std::optional<std::chrono::nanoseconds> d) {
    timeval tv = to_timeval(d);
    if (setsockopt(native(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) throw os_error(errno);
}

// Answers as soon as some bytes are there, possibly fewer than n. For a non-zero n, 0 means the
// peer has finished sending.
size_t Socket::recv(char* buf, size_t n) {
    for (;;) {
        ssize_t got = ::recv(native(), buf, n, 0);
        if (got >= 0) return static_cast<size_t>(got);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw TimeoutError(TIMED_OUT);
        throw os_error(errno);
    }
}

void Socket::send_all(std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it
        // SIGPIPE could end the process. The send time limit applies to each call, not to the
        // whole of data, and after a throw part of data may already have gone out.
        ssize_t sent = ::send(native(), data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) throw TimeoutError(TIMED_OUT);
            throw os_error(errno);
        }
        data.remove_prefix(static_cast<size_t>(sent));
    }
}

size_t Socket::unread() const noexcept {
    int n = 0;
    if (!handle_ || ::ioctl(native(), FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

// Ends only the sending direction: the peer reads end of file, while its remaining data can still
// be received here.
void Socket::shutdown_send() noexcept {
    if (handle_) ::shutdown(native(), SHUT_WR);
}

void Socket::close() noexcept {
    handle_.reset();
}

Listener::Listener(uint16_t port, int backlog) : handles_(std::make_unique<Handles>()) {
    Fd fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) throw os_error(errno);
    // With V6ONLY off this one socket takes IPv4 connections too; their addresses then read like
    // ::ffff:192.0.2.1.
    int off = 0;
    if (setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) throw os_error(errno);
    // Windows gives a listening port exclusively to one socket and still lets a restarted
    // service bind it while old connections linger in TIME_WAIT. Linux needs SO_REUSEADDR for the
    // latter, and even with it refuses the bind while another socket listens on the port, so the
    // port stays exclusive.
    int on = 1;
    if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) throw os_error(errno);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_any;
    addr.sin6_port = htons(port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw os_error(errno);
    if (::listen(fd.get(), backlog) != 0) throw os_error(errno);
    // For port 0 the kernel picks a free port, so the real number is read back after the bind.
    socklen_t len = sizeof addr;
    if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw os_error(errno);
    port_ = ntohs(addr.sin6_port);
    handles_->wake = make_pipe(O_NONBLOCK);
    handles_->fd = std::move(fd);
}

// Here, where the platform's handles are complete.
Listener::~Listener() {
    close();
}

std::optional<Accepted> Listener::take_pending() {
    return take_from(handles_->fd.get());
}

// Returns without telling whether a connection, a wake or the deadline ended it. The wake byte is
// not read here, so after a wake later waits return at once too. After release the listener's
// descriptor is negative, which poll skips.
void Listener::wait_ready(std::optional<std::chrono::steady_clock::time_point> deadline) {
    pollfd fds[2] = {{handles_->fd.get(), POLLIN, 0}, {handles_->wake.read.get(), POLLIN, 0}};
    while (::poll(fds, 2, poll_ms(deadline)) < 0)
        if (errno != EINTR) throw os_error(errno);
}

void Listener::wake() noexcept {
    if (handles_->wake.write.valid()) {
        char b = 1;
        // A full pipe makes this write fail instead of block, which loses nothing: the read end is
        // already readable.
        [[maybe_unused]] ssize_t n = ::write(handles_->wake.write.get(), &b, 1);
    }
}

void Listener::release() noexcept {
    handles_->fd.reset();
}

Socket connect_tcp(const std::string& host, uint16_t port, std::optional<std::chrono::nanoseconds> timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) throw os_error(std::error_code(rc, resolver_errors()), host);
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, freeaddrinfo);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The clock starts after the name lookup, so the lookup's own time is not limited by timeout.
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    int last = ECONNREFUSED;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
        if (!fd.valid()) {
            last = errno;
            continue;
        }
        Socket s = Socket::from_native(fd.release());
        if (::connect(s.native(), ai->ai_addr, ai->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                last = errno;
                continue;
            }
            pollfd p{s.native(), POLLOUT, 0};
            int n;
            do {
                n = ::poll(&p, 1, poll_ms(deadline));
            } while (n < 0 && errno == EINTR);
            // The deadline is shared, so running out ends the whole attempt, even with addresses
            // left to try.
            if (n == 0) throw os_error(ETIMEDOUT);
            int err = 0;
            socklen_t len = sizeof err;
            // Poll also reports a socket whose connect failed as ready, so the true outcome is
            // read from SO_ERROR.
            getsockopt(s.native(), SOL_SOCKET, SO_ERROR, &err, &len);
            if (n < 0 || err != 0) {
                last = n < 0 ? errno : err;
                continue;
            }
        }
        set_blocking(s.native());
        return s;
    }
    // Throws the error of the last address that failed; earlier ones are dropped.
    throw os_error(last);
}

// Marks the sockets on which a read would not block; a hang-up or error counts as well. On a
// time-out, an interrupted poll or a failure inside the try block, the answer is all false.
std::vector<bool> readable(const std::vector<native_handle>& sockets, std::chrono::nanoseconds wait) noexcept {
    std::vector<bool> ready(sockets.size(), false);
    try {
        std::vector<pollfd> fds(sockets.size());
        for (size_t i = 0; i < sockets.size(); ++i)
            fds[i] = {sockets[i], POLLIN, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        // A negative wait becomes 0, a look without sleeping, and 0.2 ms is rounded up to 1.
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX))) <= 0) return ready;
        for (size_t i = 0; i < fds.size(); ++i)
            ready[i] = fds[i].revents != 0;
    } catch (...) {
    }
    return ready;
}

}  // namespace kestrelink::platform
