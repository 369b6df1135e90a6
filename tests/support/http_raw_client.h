#pragma once
// A bare HTTP client for tests that must see the very bytes a server sends: the request goes as
// the test wrote it and the reply is read until the server closes. Inline on purpose: it speaks
// through the platform sockets, which the test support library does not link.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sockets.h"
#include "util/errors.h"

namespace kestrelink::test {

// Everything until the server closes (or resets) the connection. Waiting longer than `limit` for
// more throws TimeoutError, so a server that never closes fails the test instead of passing for
// one that answered nothing.
inline std::string read_to_end(platform::Socket& s, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    s.set_recv_timeout(limit);
    std::string got;
    char buf[65536];
    try {
        while (size_t n = s.recv(buf, sizeof buf))
            got.append(buf, n);
    } catch (const OsError&) {
    }
    return got;
}

// Connects to `host`:`port`, sends `request` and reads the reply to its end.
inline std::string exchange_raw(const std::string& host, uint16_t port, std::string_view request,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    platform::Socket s = platform::connect_tcp(host, port, std::chrono::seconds(5));
    s.send_all(request);
    return read_to_end(s, limit);
}

}  // namespace kestrelink::test
