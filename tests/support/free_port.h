#pragma once
// A TCP port for a test's listener. Inline on purpose: it asks the platform sockets, which the
// test support library does not link.
#include "platform/sockets.h"

namespace kestrelink::test {

// A port nobody listens on at this moment (the system's choice, so parallel tests never meet).
inline int free_port() {
    platform::Listener l(0, 1);
    return l.port();
}

}  // namespace kestrelink::test
