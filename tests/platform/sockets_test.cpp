#include "platform/sockets.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>
#include <vector>

#include "util/errors.h"

namespace kestrelink::platform {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
// Winsock is started by the listener the test makes first.
using RawSocket = SOCKET;
void close_raw(RawSocket s) {
    ::closesocket(s);
}
#else
using RawSocket = int;
void close_raw(RawSocket s) {
    ::close(s);
}
#endif

TEST(Listener, AcceptsIpv4AndIpv6Loopback) {
    Listener l(0, 5);
    ASSERT_NE(l.port(), 0);
    struct Case {
        std::string host, peer;
    } cases[] = {{"127.0.0.1", "::ffff:127.0.0.1"}, {"::1", "::1"}};
    for (const auto& c : cases) {
        Socket client = connect_tcp(c.host, l.port(), 2s);
        auto a = l.accept(2s);
        ASSERT_TRUE(a) << c.host;
        EXPECT_EQ(a->peer_ip, c.peer);
        EXPECT_EQ(a->local_ip, c.peer) << "this end of a loopback connection has the same address";
        EXPECT_EQ(a->local_port, l.port());
        client.send_all("ping");
        char buf[8];
        a->socket.set_recv_timeout(2s);
        EXPECT_EQ(a->socket.recv(buf, sizeof buf), 4u);
        client.shutdown_send();
        EXPECT_EQ(a->socket.recv(buf, sizeof buf), 0u);
    }
}

// A burst waiting in the listen queue is taken whole, and then the queue is empty; the received
// bytes a connection has not read yet are counted.
TEST(Listener, TakesWhatIsPendingAndCountsUnreadBytes) {
    Listener l(0, 64);
    std::vector<Socket> clients;
    for (int i = 0; i < 20; ++i)
        clients.push_back(connect_tcp("127.0.0.1", l.port(), 2s));
    std::vector<Accepted> taken;
    while (taken.size() < clients.size()) {
        auto a = l.accept(2s);
        ASSERT_TRUE(a) << taken.size();
        taken.push_back(std::move(*a));
    }
    EXPECT_FALSE(l.accept(std::chrono::nanoseconds::zero())) << "the queue is empty";

    Socket& conn = taken[0].socket;
    EXPECT_EQ(conn.unread(), 0u);
    clients[0].send_all("hello");
    for (int i = 0; i < 200 && conn.unread() < 5; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(conn.unread(), 5u);
    char buf[2];
    conn.set_recv_timeout(2s);
    ASSERT_EQ(conn.recv(buf, sizeof buf), 2u);
    EXPECT_EQ(conn.unread(), 3u);
    EXPECT_EQ(Socket().unread(), 0u) << "a closed socket has nothing";
}

TEST(Listener, CloseFromAnotherThreadWakesAcceptAtOnce) {
    Listener l(0, 5);
    std::chrono::steady_clock::duration took{};
    std::optional<Accepted> got;
    // Measured from before the thread starts, so a thread that is scheduled late under load
    // cannot make a wait that lasted until the close look short.
    const auto start = std::chrono::steady_clock::now();
    std::thread t([&] {
        got = l.accept();
        took = std::chrono::steady_clock::now() - start;
    });
    std::this_thread::sleep_for(100ms);
    auto closing = std::chrono::steady_clock::now();
    l.close();
    t.join();
    EXPECT_FALSE(got);
    EXPECT_TRUE(l.closed());
    // Without the wake-up the accept would wait for good; a second is generous for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 1s);
    EXPECT_GE(took, 100ms);
    EXPECT_FALSE(l.accept(10ms));
    // The port is free again once closed.
    Listener again(l.port(), 5);
}

TEST(Listener, AcceptWaitEndsWithoutAConnection) {
    Listener l(0, 5);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(l.accept(150ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 140ms);
}

TEST(Listener, PortHeldByAnotherSocketFails) {
    Listener first(0, 5);
    try {
        Listener second(first.port(), 5);
        FAIL();
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, EADDRINUSE);
        // The reader is told the system's own number: Winsock's on Windows.
#ifdef _WIN32
        EXPECT_TRUE(e.windows_code == WSAEADDRINUSE || e.windows_code == WSAEACCES) << e.windows_code;
        EXPECT_EQ(std::string(e.what()).rfind("[WinError " + std::to_string(e.windows_code) + "] ", 0), 0u) << e.what();
#else
        EXPECT_EQ(std::string(e.what()).rfind("[Errno " + std::to_string(EADDRINUSE) + "] ", 0), 0u) << e.what();
#endif
    }
    // A plain IPv4 socket bound to loopback holds the port too.
    RawSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    EXPECT_THROW(Listener(ntohs(a.sin_port), 5), OsError);
    close_raw(fd);
}

TEST(Socket, ReceiveTimeOut) {
    Listener l(0, 5);
    Socket client = connect_tcp("127.0.0.1", l.port());
    auto a = l.accept(2s);
    ASSERT_TRUE(a);
    a->socket.set_recv_timeout(100ms);
    char buf[4];
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(a->socket.recv(buf, sizeof buf), TimeoutError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
}

TEST(Socket, ConnectRefusedIsAnOsError) {
    uint16_t port;
    {
        Listener l(0, 5);
        port = l.port();
    }
    EXPECT_THROW(connect_tcp("127.0.0.1", port, 1s), OsError);
}

}  // namespace
}  // namespace kestrelink::platform
