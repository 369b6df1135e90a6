#pragma once
// A client connection from a chosen loopback address, so one test plays several computers
// (127.0.0.2 is "another computer" to the service, yet passes the allow-list). The system calls
// are raw_socket.h's, on the system's own handles; the wrappers here are inline on purpose:
// they hand back a platform socket, which the test support library does not link.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/native_handle.h"
#include "platform/sockets.h"

namespace kestrelink::test {

// The system's socket of start_connect, owned by the caller.
platform::native_handle start_connect_native(const std::string& source, const std::string& dest, uint16_t port);
// finish_connect on the system's socket.
void finish_connect_native(platform::native_handle s, std::chrono::milliseconds limit);

// Starts a connection to `dest`:`port` from `source` ("": the system's choice) and returns
// without waiting for the handshake; finish_connect waits for it. Both IPv4 or both IPv6. Throws
// std::runtime_error naming the step that failed.
inline platform::Socket start_connect(const std::string& source, const std::string& dest, uint16_t port) {
    return platform::Socket::from_native(start_connect_native(source, dest, port));
}

// Waits at most `limit` for the handshake start_connect began (a listener whose queue is full
// drops the attempt, and the system would retry only a second later), then makes the socket
// blocking. Throws std::runtime_error when it failed or did not end in time.
inline void finish_connect(platform::Socket& s, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    finish_connect_native(s.native(), limit);
}

// A whole connection: start_connect, then finish_connect.
inline platform::Socket connect_from(const std::string& source, const std::string& dest, uint16_t port,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    platform::Socket s = start_connect(source, dest, port);
    finish_connect(s, limit);
    return s;
}

}  // namespace kestrelink::test
