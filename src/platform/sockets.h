#pragma once
// TCP sockets owned by RAII objects. Durations here are real ones: callers scale nominal
// intervals through the program's clock first.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_handle.h"

namespace kestrelink::platform {

// A connected stream socket. Move-only; closed when destroyed.
class Socket {
public:
    Socket();
    // Takes over a socket the system handed out; it is closed with this object.
    static Socket from_native(native_handle fd);
    ~Socket();
    Socket(Socket&& o) noexcept;
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return handle_ != nullptr; }
    // The system's socket (tests set options on it); NO_NATIVE_HANDLE when closed.
    native_handle native() const;

    // Limits for each later receive / send (none: wait without limit).
    void set_recv_timeout(std::optional<std::chrono::nanoseconds> d);
    void set_send_timeout(std::optional<std::chrono::nanoseconds> d);

    // Receives at most `n` bytes; 0 means the peer closed its side. Throws TimeoutError when the
    // receive limit passed with nothing received, OsError on any other failure (a reset too).
    size_t recv(char* buf, size_t n);
    // Sends every byte. Throws TimeoutError / OsError.
    void send_all(std::string_view data);
    // How many received bytes wait unread (0 when that cannot be told).
    size_t unread() const noexcept;
    // No more sends; the peer sees the end of the stream.
    void shutdown_send() noexcept;
    void close() noexcept;

private:
    // The system's socket, held by the platform's implementation.
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

struct Accepted {
    Socket socket;
    std::string peer_ip;  // as the system gives it: "::ffff:127.0.0.1" for IPv4 on a dual-stack socket
    uint16_t peer_port = 0;
    // This computer's end of the connection, in the same form; empty when the system could not
    // tell it.
    std::string local_ip;
    uint16_t local_port = 0;
};

// A listening TCP socket on "::" for IPv4 and IPv6 (V6ONLY off) with exclusive use of its port:
// a port held by any other socket cannot be bound.
class Listener {
public:
    // Binds and listens. Port 0 takes a free port (see port()). Throws OsError.
    Listener(uint16_t port, int backlog);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return port_; }

    // A pending connection at once, else waits for one, at most `wait` when given. nullopt: the
    // wait ended without one, or the listener was closed (see closed()). A connection that its
    // peer dropped before it was taken is skipped. Throws OsError for failures of accept itself
    // (no free descriptors, for one), which are worth retrying.
    std::optional<Accepted> accept(std::optional<std::chrono::nanoseconds> wait = std::nullopt);

    // Closes the listener; an accept blocked in another thread returns at once. Idempotent.
    void close() noexcept;
    bool closed() const { return closed_.load(); }

private:
    // The platform's own steps; accept and close around them are the same everywhere.
    // One connection from the listen queue, none when it is empty. Throws OsError.
    std::optional<Accepted> take_pending();
    // Waits until a connection may be pending, wake() was called or `deadline` passed. Throws
    // OsError.
    void wait_ready(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Ends a wait_ready running in another thread, and every later one at once.
    void wake() noexcept;
    // Closes the listening socket; no accept uses it any more.
    void release() noexcept;

    // The listening socket and what wakes a waiting accept, held by the platform's
    // implementation.
    struct Handles;
    std::unique_ptr<Handles> handles_;
    uint16_t port_ = 0;
    std::atomic<bool> closed_{false};
    // close() waits until no accept is using the descriptor any more, so a number the system
    // hands out again is never accepted on.
    std::mutex mu_;
    std::condition_variable idle_;
    int busy_ = 0;
};

// Which of `sockets` have something to read, or their peer's end or a failure to tell: waits at
// most `wait` for the first, then answers for each (none at all when the wait ran out). A
// failure of the wait itself answers none ready. Throws nothing.
std::vector<bool> readable(const std::vector<native_handle>& sockets, std::chrono::nanoseconds wait) noexcept;

// A client connection to host:port (tests, and the program's own outgoing TCP). Throws OsError.
Socket connect_tcp(const std::string& host, uint16_t port, std::optional<std::chrono::nanoseconds> timeout = {});

}  // namespace kestrelink::platform
