/*
 * Makes a client connection in two steps, the second taking the handle the first returns: one
 * starts the connect, the other waits for its end and reads the outcome.
 */
#include "support/connect_from.h"

#include <stdexcept>

#include "support/raw_socket.h"

namespace kestrelink::test {

platform::native_handle start_connect_native(const std::string& source, const std::string& dest, uint16_t port) {
    RawSocket s = open_stream(dest.find(':') != std::string::npos, false);
    if (!s) throw std::runtime_error("socket: " + std::to_string(last_socket_error()));
    if (!source.empty() && !bind_to(s.get(), source, 0))
        throw std::runtime_error("bind " + source + ": " + std::to_string(last_socket_error()));
    if (!connect_to(s.get(), dest, port) && !connect_in_progress(last_socket_error()))
        throw std::runtime_error("connect: " + std::to_string(last_socket_error()));
    return s.release();
}

void finish_connect_native(platform::native_handle s, std::chrono::milliseconds limit) {
    if (!connect_ended(s, limit)) throw std::runtime_error("connect: timed out");
    // An attempt that was refused has ended too, so the socket's pending error decides whether it
    // succeeded.
    if (const int err = pending_error(s); err != 0) throw std::runtime_error("connect: " + std::to_string(err));
    set_blocking(s, true);
}

}  // namespace kestrelink::test
