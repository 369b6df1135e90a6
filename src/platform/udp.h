#pragma once
// IPv4 datagram sockets owned by RAII objects. Durations here are real ones: callers scale
// nominal intervals through the program's clock first.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrelink::platform {

struct Datagram {
    std::string data;        // at most the size asked for
    bool truncated = false;  // the datagram was longer than that; `data` holds only its start
    std::string ip;          // sender, dotted text
    uint16_t port = 0;
};

class UdpSocket {
public:
    // Creates the socket. Throws OsError.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(UdpSocket&& o) noexcept;
    UdpSocket& operator=(UdpSocket&& o) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to 0.0.0.0:port (0: a port the system chooses, see port()) with exclusive use: the
    // bind fails while any other socket holds the port. Throws OsError.
    void bind_any(uint16_t port);
    uint16_t port() const;

    // Permits sends to broadcast addresses. Throws OsError.
    void set_broadcast(bool on);
    // Limit for each later receive (none: wait without limit). Throws OsError.
    void set_recv_timeout(std::optional<std::chrono::nanoseconds> d);

    // Asks for a receive buffer of `bytes`, so that a burst of datagrams waits for the reader
    // instead of being dropped, and answers the size the system then reports (Linux reports
    // twice what it was given: the rest is its bookkeeping). The system may grant less than
    // asked. Throws OsError.
    size_t set_recv_buffer(size_t bytes);

    // One datagram of at most `max` bytes; nullopt when the receive limit passed without one.
    // Throws OsError on any other failure (an ICMP refusal of an earlier send among them).
    std::optional<Datagram> receive(size_t max);
    // Sends one datagram to ip:port. Throws OsError.
    void send_to(std::string_view data, const std::string& ip, uint16_t port);

    void close() noexcept;
    // The system's number of the socket; -1 when closed.
    int native() const;

private:
    // The system's socket, held by the platform's implementation.
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace kestrelink::platform
