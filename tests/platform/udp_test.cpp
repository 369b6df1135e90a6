#include "platform/udp.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>

#include "util/errors.h"

namespace kestrelink::platform {
namespace {

using namespace std::chrono_literals;

// The least receive buffer the system grants when asked for `asked` bytes.
size_t least_granted(size_t asked) {
#ifdef _WIN32
    return asked;  // no cap
#else
    // A privileged process passes the system's cap; any other gets up to it.
    if (::geteuid() == 0) return asked;
    std::ifstream in("/proc/sys/net/core/rmem_max");
    size_t cap = 0;
    in >> cap;
    return std::min(asked, cap);
#endif
}

TEST(UdpSocket, ReceiveBufferIsAtLeastWhatWasAskedOrTheCap) {
    for (size_t asked : {size_t{64} * 1024, size_t{1} << 20, size_t{4} << 20, size_t{16} << 20}) {
        UdpSocket s;
        const size_t granted = s.set_recv_buffer(asked);
        EXPECT_GE(granted, least_granted(asked)) << asked;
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

// A send to a port nobody holds may come back as a report at the next receive (Windows reports
// it on any socket, Linux only on a connected one); read as the scan reads it, the report is
// harmless and the socket goes on receiving.
TEST(UdpSocket, AReportOfARefusedSendLeavesTheSocketReceiving) {
    uint16_t closed_port;
    {
        UdpSocket gone;
        gone.bind_any(0);
        closed_port = gone.port();
    }
    UdpSocket s;
    s.bind_any(0);
    s.set_recv_timeout(200ms);
    s.send_to("probe", "127.0.0.1", closed_port);
    UdpSocket peer;
    peer.send_to("reply", "127.0.0.1", s.port());
    std::optional<Datagram> got;
    for (int i = 0; i < 20 && !got; ++i) {
        try {
            got = s.receive(64);
        } catch (const OsError& e) {
            ASSERT_TRUE(is_refusal_report(e)) << e.what();
        }
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->data, "reply");
    EXPECT_FALSE(got->truncated);
}

// A second socket cannot take a port one already holds.
TEST(UdpSocket, PortHeldByAnotherSocketFails) {
    UdpSocket first;
    first.bind_any(0);
    UdpSocket second;
    try {
        second.bind_any(first.port());
        FAIL();
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, EADDRINUSE) << e.what();
    }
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
