#include "platform/udp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "util/errors.h"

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

TEST(UdpSocket, OnlyRefusalReportsAreHarmlessReceiveFailures) {
    struct Case {
        int code;
        bool harmless;
    };
    const Case cases[] = {{ECONNREFUSED, true}, {ECONNRESET, true}, {EIO, false}, {EBADF, false}, {ENOMEM, false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_refusal_report(os_error(c.code)), c.harmless) << c.code;
}

TEST(Datagrams, TheNativeOnesAreUdpSocketsThatTalkToEachOther) {
    auto a = datagrams().open();
    UdpSocket b;
    b.bind_any(0);
    a->bind_any(0);
    a->set_recv_timeout(std::chrono::seconds(5));
    a->send_to("KESTRELINK-DISCOVER 1", "127.0.0.1", b.port());
    b.set_recv_timeout(std::chrono::seconds(5));
    const auto got = b.receive(64);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->data, "KESTRELINK-DISCOVER 1");
    b.send_to(std::string(100, 'x'), "127.0.0.1", got->port);
    const auto back = a->receive(64);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->truncated);
    EXPECT_EQ(back->data, std::string(64, 'x'));
}

}  // namespace
}  // namespace kestrelink::platform
