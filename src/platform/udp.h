#pragma once
// IPv4 datagram sockets owned by RAII objects. Durations here are real ones: callers scale
// nominal intervals through the program's clock first.
//
// The scan opens its socket through the installed Datagrams (datagrams()), so tests can record
// its sends and script its replies; the responder owns a UdpSocket of its own.
//
//     std::unique_ptr<DatagramSocket> s = datagrams().open();   // throws OsError
//     s->set_broadcast(true);
//     s->bind_any(0);
//     s->send_to("...", "192.168.1.255", 9199);
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/native_handle.h"
#include "util/errors.h"

namespace kestrelink::platform {

struct Datagram {
    std::string data;        // at most the size asked for
    bool truncated = false;  // the datagram was longer than that; `data` holds only its start
    std::string ip;          // sender, dotted text
    uint16_t port = 0;
};

// What the scan does with its socket. Closed when destroyed; a receive running in another thread
// must have returned before that.
class DatagramSocket {
public:
    virtual ~DatagramSocket() = default;

    // Binds to 0.0.0.0:port (0: a port the system chooses). Throws OsError.
    virtual void bind_any(uint16_t port) = 0;
    // Permits sends to broadcast addresses. Throws OsError.
    virtual void set_broadcast(bool on) = 0;
    // Limit for each later receive (none: wait without limit). Throws OsError.
    virtual void set_recv_timeout(std::optional<std::chrono::nanoseconds> d) = 0;
    // One datagram of at most `max` bytes; nullopt when the receive limit passed without one.
    // Throws OsError on any other failure; is_refusal_report tells the harmless ones.
    virtual std::optional<Datagram> receive(size_t max) = 0;
    // Sends one datagram to ip:port. Throws OsError.
    virtual void send_to(std::string_view data, const std::string& ip, uint16_t port) = 0;
};

// Whether a receive failed only because an earlier datagram of this socket was refused (an ICMP
// report: Windows calls it a connection reset, Linux a refusal or a reset): the socket still
// works, and receiving goes on.
bool is_refusal_report(const OsError& e);

class UdpSocket : public DatagramSocket {
public:
    // Creates the socket. Throws OsError.
    UdpSocket();
    ~UdpSocket() override;
    UdpSocket(UdpSocket&& o) noexcept;
    UdpSocket& operator=(UdpSocket&& o) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to 0.0.0.0:port (0: a port the system chooses, see port()) with exclusive use: the
    // bind fails while any other socket holds the port. Throws OsError.
    void bind_any(uint16_t port) override;
    uint16_t port() const;

    void set_broadcast(bool on) override;
    void set_recv_timeout(std::optional<std::chrono::nanoseconds> d) override;

    // Asks for a receive buffer of `bytes`, so that a burst of datagrams waits for the reader
    // instead of being dropped, and answers the size the system then reports (Linux reports
    // twice what it was given: the rest is its bookkeeping). The system may grant less than
    // asked. Throws OsError.
    size_t set_recv_buffer(size_t bytes);

    // Throws OsError also for an ICMP refusal of an earlier send (see is_refusal_report).
    std::optional<Datagram> receive(size_t max) override;
    void send_to(std::string_view data, const std::string& ip, uint16_t port) override;

    void close() noexcept;
    // The system's socket; NO_NATIVE_HANDLE when closed.
    native_handle native() const;

private:
    // The system's socket, held by the platform's implementation.
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// Opens the scan's sockets.
class Datagrams {
public:
    virtual ~Datagrams() = default;
    // A new IPv4 datagram socket. Throws OsError.
    virtual std::unique_ptr<DatagramSocket> open() = 0;
};

Datagrams& datagrams();
void set_datagrams(Datagrams* d);  // nullptr: the platform's own again
Datagrams& native_datagrams();

}  // namespace kestrelink::platform
