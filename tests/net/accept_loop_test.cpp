// The accept loop over a real loopback listener: who is served, who is turned away, and when
// the loop ends.
#include "net/accept_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/connect_from.h"
#include "support/http_raw_client.h"
#include "support/log_capture.h"
#include "support/wait_until.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;

TEST(Peer, DropsOnlyTheMappedPrefix) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"::FFFF:192.168.1.20", "::FFFF:192.168.1.20"},  // the test is case-sensitive
        {"fe80::1", "fe80::1"},
        {"10.0.0.7", "10.0.0.7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_peer(c.in), c.out) << c.in;
}

// A loop on a free loopback port that turns ::1 away and answers everyone else with "hi" (after
// `gate` opens, when a test closes it).
class AcceptLoopTest : public ::testing::Test {
protected:
    void run(std::optional<std::chrono::nanoseconds> poll, ConnectionLimits* limits = nullptr) {
        AcceptLoop how;
        how.failure_line = [](const std::string& error) { return "T: " + error; };
        how.admit = [](const std::string& peer) { return peer != "::1"; };
        how.refusal_label = "T";
        how.poll = poll;
        how.limits = limits;
        how.serve = [this](platform::Accepted conn) {
            {
                std::unique_lock hold(mu);
                served.push_back(conn.peer_ip);
                gate_cv.wait(hold, [this] { return gate_open; });
            }
            conn.socket.send_all("hi");
        };
        loop = std::thread([this, how] {
            accept_loop(listener, stop, threads, how);
            ended = true;
        });
    }
    void set_gate(bool open) {
        {
            std::lock_guard hold(mu);
            gate_open = open;
        }
        gate_cv.notify_all();
    }
    size_t served_count() {
        std::lock_guard hold(mu);
        return served.size();
    }
    void TearDown() override {
        set_gate(true);
        listener.close();
        if (loop.joinable()) loop.join();
        threads.wait_idle();
    }
    // What the service sends before it closes.
    std::string reply_to(const std::string& host) {
        auto sock = platform::connect_tcp(host, listener.port(), 5s);
        sock.set_recv_timeout(5s);
        std::string got;
        char buf[16];
        for (size_t n; (n = sock.recv(buf, sizeof buf)) > 0;)
            got.append(buf, n);
        return got;
    }

    test::LogCapture logs;
    platform::Listener listener{0, 16};
    Event stop;
    ThreadGroup threads;
    std::thread loop;
    std::atomic<bool> ended{false};
    std::mutex mu;
    std::condition_variable gate_cv;
    bool gate_open = true;
    std::vector<std::string> served;
};

TEST_F(AcceptLoopTest, ServesAdmittedPeersAndClosesOnOthersUnanswered) {
    run(std::nullopt);
    EXPECT_EQ(reply_to("127.0.0.1"), "hi");
    EXPECT_EQ(reply_to("::1"), "");
    EXPECT_EQ(logs.count("T: ::1 не в списке разрешённых — отказ"), 1u);
    {
        std::lock_guard hold(mu);
        EXPECT_EQ(served, std::vector<std::string>{"::ffff:127.0.0.1"}) << "the connection keeps the system's address";
    }
    listener.close();
    EXPECT_TRUE(test::wait_until([&] { return ended.load(); })) << "closing the listener ends the loop";
}

TEST_F(AcceptLoopTest, WithAPollIntervalASetStopEndsTheLoopWithoutAConnection) {
    run(10ms);
    stop.set();
    EXPECT_TRUE(test::wait_until([&] { return ended.load(); }, 2s));
    EXPECT_FALSE(listener.closed());
}

// The service's bound: a peer's connections beyond it are closed at once, unanswered, and its
// places come back as its connections end.
TEST_F(AcceptLoopTest, ConnectionsBeyondTheBoundAreClosedAtOnce) {
    ConnectionLimits limits({8, 2, 0});
    set_gate(false);
    run(std::nullopt, &limits);
    std::vector<platform::Socket> held;
    for (int i = 0; i < 2; ++i)
        held.push_back(test::connect_from("127.0.0.2", "127.0.0.1", listener.port()));
    ASSERT_TRUE(test::wait_until([&] { return served_count() == 2; }));
    platform::Socket third = test::connect_from("127.0.0.2", "127.0.0.1", listener.port());
    EXPECT_EQ(test::read_to_end(third, 5s), "") << "closed unanswered";
    EXPECT_EQ(served_count(), 2u);
    held.push_back(test::connect_from("127.0.0.3", "127.0.0.1", listener.port()));
    EXPECT_TRUE(test::wait_until([&] { return served_count() == 3; })) << "another peer has places of its own";

    set_gate(true);
    for (auto& s : held)
        EXPECT_EQ(test::read_to_end(s, 5s), "hi");
    EXPECT_TRUE(test::wait_until([&] { return limits.held() == 0; })) << "places come back as connections end";
    auto again = test::connect_from("127.0.0.2", "127.0.0.1", listener.port());
    EXPECT_EQ(test::read_to_end(again, 5s), "hi");
    // The last serving thread gives its place back after the peer has read its end; `limits`
    // goes with this body, before TearDown waits for the threads.
    threads.wait_idle();
}

}  // namespace
}  // namespace kestrelink
