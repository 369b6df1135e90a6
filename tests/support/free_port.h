#pragma once
// Ports for a test's listeners. Inline on purpose: they ask the platform sockets, which the test
// support library does not link.
#include <cstdint>

#include "platform/sockets.h"
#include "platform/udp.h"

namespace kestrelink::test {

// A TCP port nobody listens on at this moment, on "::" and 0.0.0.0 alike (the system's choice, so
// parallel tests never meet).
inline int free_port() {
    platform::Listener l(0, 1);
    return l.port();
}

// A UDP port nobody has bound on 0.0.0.0 at this moment.
inline uint16_t free_udp_port() {
    platform::UdpSocket s;
    s.bind_any(0);
    return s.port();
}

}  // namespace kestrelink::test
