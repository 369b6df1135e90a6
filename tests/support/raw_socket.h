#pragma once
// The few socket calls the test helpers make on the system's own sockets, the same on both
// systems: the program's socket seam listens on every address and connects from the system's
// choice, where a test stands for one computer of its own (127.0.0.2 …) and must pick its
// address. IPv4 or IPv6 by the address text. Errors are the system's numbers
// (last_socket_error), told apart by the questions below.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/native_handle.h"
#include "util/unique_handle.h"

namespace kestrelink::test {

struct RawSocketTraits {
    using handle_type = platform::native_handle;
    static handle_type empty() noexcept { return platform::NO_NATIVE_HANDLE; }
    static bool valid(handle_type s) noexcept { return s != platform::NO_NATIVE_HANDLE; }
    static void close(handle_type s) noexcept;
};
// An owned socket of the system: closed when its holder goes.
using RawSocket = UniqueHandle<RawSocketTraits>;

// A new TCP socket (IPv6 when `v6`) that child processes do not inherit; not valid when the
// system refused one. Starts Winsock first (throws std::runtime_error when it cannot).
RawSocket open_stream(bool v6, bool blocking);
// Binds to, or connects to, `ip`:`port`; false when the system refused (last_socket_error says
// why). A socket that does not block answers false with connect_in_progress while it connects.
// Throws std::runtime_error when `ip` is no address.
bool bind_to(platform::native_handle s, const std::string& ip, uint16_t port);
bool connect_to(platform::native_handle s, const std::string& ip, uint16_t port);
bool listen_on(platform::native_handle s, int queue);
// The port `s` is bound to; 0 when it cannot be read.
uint16_t bound_port(platform::native_handle s);
// A waiting connection of `listener`, not blocking; not valid when there was none.
RawSocket accept_one(platform::native_handle listener);

void set_blocking(platform::native_handle s, bool on);
// The connections of an earlier listener on this address and port may linger (TIME_WAIT) on
// Linux: SO_REUSEADDR lets the port be bound again. Windows binds such a port without any
// option (its SO_REUSEADDR would let another socket take the port over).
void allow_lingering(platform::native_handle s);

// Wait at most `ms` for the socket to be readable (or a listener's connection waiting) or
// writable.
bool readable(platform::native_handle s, int ms);
bool writable(platform::native_handle s, int ms);
// Waits at most `limit` for a connection begun without blocking to end, in success or failure
// (pending_error tells which).
bool connect_ended(platform::native_handle s, std::chrono::milliseconds limit);
// The error a connection ended with (SO_ERROR); 0 when it succeeded.
int pending_error(platform::native_handle s);

// Some bytes sent (at most 1 MiB) or received: their count, or a negative number on an error.
// Sending to a peer that has gone fails instead of raising a signal.
int send_some(platform::native_handle s, const char* data, size_t n);
int recv_some(platform::native_handle s, char* buf, size_t n);

int last_socket_error();
bool would_block(int error);
bool connect_in_progress(int error);
bool address_in_use(int error);

}  // namespace kestrelink::test
