/*
 * Runs the real responder() on a thread and talks to it over UDP on the loopback address, checking
 * which datagrams it answers, what it logs and how it ends. start() launches it and returns once a
 * probe has been answered, so a test sends its own datagrams only after that. For a valid probe
 * the responder calls back into the fixture's info(), whose outcome (a record, a refusal or an
 * exception) the test chooses through flags. Setting the stop event and joining the thread ends
 * the run.
 */
#include "net/responder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/udp.h"
#include "support/free_port.h"
#include "support/log_capture.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using platform::UdpSocket;

const Json RECORD = {{"kl", 1}, {"host", "ПК-Бухгалтерия"}, {"host_id", "a1b2"}, {"panel", 8100}, {"n", 2}};
// Written out by hand instead of dumped from RECORD, so that a change in key order, spacing or the
// escaping of Cyrillic shows up as a mismatch.
const std::string RECORD_TEXT = R"({"kl": 1, "host": "ПК-Бухгалтерия", "host_id": "a1b2", "panel": 8100, "n": 2})";

// A responder on a free loopback port, stopped and joined when the test ends.
class ResponderTest : public ::testing::Test {
protected:
    void start(bool log = true) {
        port_ = test::free_udp_port();
        thread_ = std::thread(
            [this, log] { responder([this](const std::string& ip) { return info(ip); }, stop_, log, port_); });
        // Port 0 lets the system choose the client's port; answers come back to it.
        client_.bind_any(0);
        // Ready once a probe is answered.
        for (int i = 0; i < 100; ++i) {
            // The thread may not have bound its port yet, so an early probe can be lost; up to 100
            // tries of 50 ms give it about five seconds. The number of probes that reach info()
            // therefore varies, and tests count calls from a value taken after start().
            send("KESTRELINK-DISCOVER 1");
            if (receive(50ms)) return;
        }
        FAIL() << "the responder did not answer";
    }

    void TearDown() override {
        stop_.set();
        // Some tests join the thread themselves, and joining it a second time would throw.
        if (thread_.joinable()) thread_.join();
    }

    // Called on the responder's thread. The sender is recorded before the outcome is chosen, so
    // refused and failed probes count as calls too.
    std::optional<Json> info(const std::string& ip) {
        std::lock_guard lock(mu_);
        senders_.push_back(ip);
        if (throw_next_) {
            // Cleared before the throw, so exactly one probe fails and the next gets its answer.
            throw_next_ = false;
            throw RuntimeError("конфигурация недоступна");
        }
        return refuse_ ? std::nullopt : std::optional<Json>(RECORD);
    }

    void send(const std::string& data) { client_.send_to(data, "127.0.0.1", port_); }
    // Returns nullopt when nothing arrives in time. Also checks that the answer comes from the
    // port the probe was sent to, not from some other socket.
    std::optional<std::string> receive(std::chrono::milliseconds wait = 2s) {
        client_.set_recv_timeout(wait);
        auto d = client_.receive(65536);
        if (!d) return std::nullopt;
        EXPECT_EQ(d->ip, "127.0.0.1");
        EXPECT_EQ(d->port, port_);
        return d->data;
    }
    size_t calls() {
        std::lock_guard lock(mu_);
        return senders_.size();
    }

    Event stop_;
    uint16_t port_ = 0;
    UdpSocket client_;
    std::thread thread_;
    // Guards senders_, refuse_ and throw_next_, which the test and the responder's thread both
    // use. Tests set a flag in a small block of its own, because calls() and info() take the same
    // lock.
    std::mutex mu_;
    std::vector<std::string> senders_;
    bool refuse_ = false;
    bool throw_next_ = false;
};

TEST_F(ResponderTest, AnswersTheExactRecordToEveryProbeShape) {
    start();
    // A probe is recognised by its first 19 bytes; whatever follows is ignored. The explicit
    // length 22 (19 + 3) is needed because the zero byte would otherwise end the string. The last
    // probe is exactly 512 bytes long and still answered.
    const std::vector<std::string> probes = {
        "KESTRELINK-DISCOVER",
        "KESTRELINK-DISCOVER 1",
        "KESTRELINK-DISCOVER 2 и ещё текст",
        std::string("KESTRELINK-DISCOVER\0\xff\x01", 22),
        "KESTRELINK-DISCOVER" + std::string(512 - 19, 'x'),
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.size());
        send(p);
        EXPECT_EQ(receive(), RECORD_TEXT);
    }
    std::lock_guard lock(mu_);
    for (const auto& ip : senders_)
        EXPECT_EQ(ip, "127.0.0.1");
}

TEST_F(ResponderTest, IgnoresWhatIsNotAProbe) {
    start();
    // Wrong case, a leading space, one letter short, an empty datagram, and a correct beginning in
    // a datagram of 600 bytes, which is too long.
    const std::vector<std::string> others = {
        "kestrelink-discover 1",
        " KESTRELINK-DISCOVER 1",
        "KESTRELINK-DISCOVE",
        "",
        "KESTRELINK-DISCOVER" + std::string(600 - 19, 'x'),
    };
    const size_t before = calls();
    for (const auto& other : others) {
        SCOPED_TRACE(other.size());
        send(other);
        // A probe right behind it is answered, and that answer is the only datagram.
        send("KESTRELINK-DISCOVER 1");
        EXPECT_EQ(receive(), RECORD_TEXT);
    }
    // A late answer to one of the others would turn up here as an extra datagram.
    EXPECT_FALSE(receive(300ms));
    // One call for each good probe, so the others were dropped before info() was asked.
    EXPECT_EQ(calls() - before, others.size());
}

TEST_F(ResponderTest, RefusedSenderGetsNoDatagram) {
    start();
    {
        std::lock_guard lock(mu_);
        refuse_ = true;
    }
    const size_t before = calls();
    send("KESTRELINK-DISCOVER 1");
    EXPECT_FALSE(receive(300ms));
    // Shows that the silence is info()'s refusal and not a lost probe.
    EXPECT_EQ(calls() - before, 1u);
}

// An exception from info() costs only that probe its answer: it is logged as an error and the loop
// goes on.
TEST_F(ResponderTest, FailureOfTheRecordIsLoggedAndTheNextProbeAnswered) {
    test::LogCapture logs;
    start();
    {
        std::lock_guard lock(mu_);
        throw_next_ = true;
    }
    send("KESTRELINK-DISCOVER 1");
    EXPECT_FALSE(receive(300ms));
    send("KESTRELINK-DISCOVER 1");
    EXPECT_EQ(receive(), RECORD_TEXT);
    EXPECT_TRUE(logs.has(Level::Error, "Обнаружение: конфигурация недоступна"));
}

TEST_F(ResponderTest, LogsListeningAndStopsWithinASecondAndAHalf) {
    test::LogCapture logs;
    start();
    EXPECT_TRUE(logs.has(Level::Info, "Обнаружение слушает UDP " + std::to_string(port_)));
    const auto t0 = std::chrono::steady_clock::now();
    stop_.set();
    // Joined here so that the time measured covers the whole shutdown, including any wait the
    // responder is in when the event is set.
    thread_.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
}

TEST_F(ResponderTest, WithoutLogWritesNothing) {
    test::LogCapture logs;
    start(false);
    {
        std::lock_guard lock(mu_);
        throw_next_ = true;
    }
    send("KESTRELINK-DISCOVER 1");
    EXPECT_FALSE(receive(300ms));
    stop_.set();
    // Join before looking at the log, so that nothing can still be written after the check. Both
    // the listening line and the error from info() must be missing.
    thread_.join();
    EXPECT_TRUE(logs.records().empty());
}

// Thousands of probes from one sender, sent as fast as its socket takes them: what the responder
// has not read yet waits in its buffer. With the system's default buffer only about a fifth of
// such a burst was answered.
TEST_F(ResponderTest, BurstOfProbesIsAnswered) {
    if (UdpSocket().set_recv_buffer(RESPONDER_RECV_BUFFER) < RESPONDER_RECV_BUFFER)
        GTEST_SKIP() << "this system grants no receive buffer of " << RESPONDER_RECV_BUFFER << " bytes";
    start();
    // Drains late answers to the repeated probes of start(), which would otherwise be counted as
    // part of the burst.
    while (receive(100ms)) {
    }
    // Answers pile up on the client's side as well; without a larger buffer here, losses in the
    // client would look like the responder's.
    client_.set_recv_buffer(2 * RESPONDER_RECV_BUFFER);
    constexpr size_t BURST = 3000;
    size_t answered = 0;
    client_.set_recv_timeout(1s);
    // Reads while the main thread is still sending. It stops at the full count or after a second
    // of silence, so lost datagrams cannot hang it. Only this thread touches the counter until the
    // join.
    std::thread reader([&] {
        while (answered < BURST && client_.receive(65536))
            ++answered;
    });
    for (size_t i = 0; i < BURST; ++i)
        send("KESTRELINK-DISCOVER 1");
    reader.join();
    // UDP may still drop a few, so 2850 of 3000 are enough.
    EXPECT_GE(answered, BURST * 95 / 100);
}

// Here responder() runs on the test's own thread and the stop event is never set: it must return
// by itself when the port cannot be opened.
TEST(Responder, BusyPortIsLoggedAndEndsTheResponder) {
    struct Case {
        bool log;
        size_t records;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        // Keeps the port taken for as long as responder() runs.
        UdpSocket holder;
        holder.bind_any(0);
        const uint16_t port = holder.port();
        test::LogCapture logs;
        Event stop;
        const auto t0 = std::chrono::steady_clock::now();
        responder([](const std::string&) { return std::optional<Json>(RECORD); }, stop, c.log, port);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
        const auto records = logs.records();
        ASSERT_EQ(records.size(), c.records);
        if (c.log) {
            EXPECT_EQ(records[0].level, Level::Error);
            const std::string head = "Порт обнаружения " + std::to_string(port) + " не открылся: ";
            EXPECT_TRUE(records[0].message.starts_with(head)) << records[0].message;
            // The system's reason must follow the fixed beginning; more than five bytes rules out
            // an empty or token one.
            EXPECT_GT(records[0].message.size(), head.size() + 5);
        }
    }
}

}  // namespace
}  // namespace kestrelink
