#include "platform/udp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace kestrelink::platform {
namespace {

// What an unprivileged process may ask for at most.
size_t rmem_max() {
    std::ifstream in("/proc/sys/net/core/rmem_max");
    size_t v = 0;
    in >> v;
    return v;
}

TEST(UdpSocket, ReceiveBufferIsAtLeastWhatWasAskedOrTheCap) {
    // A privileged process passes the system's cap; any other gets up to it.
    const bool privileged = ::geteuid() == 0;
    for (size_t asked : {size_t{64} * 1024, size_t{1} << 20, size_t{4} << 20, size_t{16} << 20}) {
        UdpSocket s;
        const size_t granted = s.set_recv_buffer(asked);
        EXPECT_GE(granted, privileged ? asked : std::min(asked, rmem_max())) << asked;
        // Asking again for less gives less: the size is the one asked for, not a high-water mark.
        EXPECT_LT(s.set_recv_buffer(asked / 4), granted) << asked;
    }
}

}  // namespace
}  // namespace kestrelink::platform
