// The service's update thread and the exit it triggers, with every wait shortened through the
// clock and the feed served from memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakes/fake_processes.h"
#include "fakes/memory_feed.h"
#include "platform/process_exit.h"
#include "service/kestrelink.h"
#include "service/kestrelink_world.h"
#include "support/test_signer.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* FEED_URL = "https://feed.example.test/kl";

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class UpdateLoopTest : public ::testing::Test, public KestrelinkWorld {
protected:
    void SetUp() override {
        set_clock(&clock_);
        platform::set_exit_function([this](int code) { exit_code = code; });
        cfg->data["update_feed"] = FEED_URL;
    }
    void TearDown() override {
        if (loop.joinable()) {
            k->stop().set();
            loop.join();
        }
        platform::set_exit_function(nullptr);
        set_clock(nullptr);
    }

    // Runs the update thread of a fresh service object.
    void run_loop(double factor) {
        clock_.factor = factor;
        start(signer.public_hex());
        loop = std::thread([this] { k->update_loop(); });
    }

    TestClock clock_{1e-5};  // 120 s -> 1.2 ms, 6 h -> 0.2 s, the 3 s exit delay -> 30 µs
    TestSigner signer;
    MemoryFeed feed;
    FakeProcesses processes;
    std::atomic<int> exit_code{-1};
    std::thread loop;
};

TEST_F(UpdateLoopTest, StopDuringTheFirstWaitEndsWithoutACheck) {
    feed.publish(FEED_URL, signer, "9.9.9");
    // The first wait lasts its whole 120 s, so no check can come before the stop however slowly
    // the test runs.
    run_loop(1.0);
    std::this_thread::sleep_for(50ms);
    const auto asked = std::chrono::steady_clock::now();
    k->stop().set();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_EQ(feed.requests, 0);
    EXPECT_EQ(k->updater.state()["checked"], nullptr);
}

TEST_F(UpdateLoopTest, AvailableUpdateIsInstalledAndEndsTheProcess) {
    feed.publish(FEED_URL, signer, "9.9.9");
    run_loop(1e-5);
    ASSERT_TRUE(eventually([&] { return exit_code != -1; }));
    loop.join();  // shutdown set stop, so the loop has ended too

    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(k->stop().is_set());
    EXPECT_TRUE(logs.has(Level::Info, "Есть обновление 9.9.9 — ставлю"));
    EXPECT_TRUE(logs.has(Level::Info, "Служба останавливается для обновления"));
    ASSERT_EQ(processes.calls().size(), 1u);
    EXPECT_TRUE(processes.calls()[0].detached);
    EXPECT_NE(processes.calls()[0].argv.at(0).find("Kestrelink-9.9.9-setup.exe"), std::string::npos);
    EXPECT_EQ(k->updater.state()["installing"], true);
}

TEST_F(UpdateLoopTest, AvailableUpdateWithoutAutoUpdateIsLeftAlone) {
    feed.publish(FEED_URL, signer, "9.9.9");
    cfg->data["auto_update"] = false;
    run_loop(1e-5);
    // Two manifest fetches per check: wait for the second turn.
    ASSERT_TRUE(eventually([&] { return feed.requests >= 4; }));
    k->stop().set();
    loop.join();
    EXPECT_EQ(k->updater.state()["available"], true);
    EXPECT_TRUE(processes.calls().empty());
    EXPECT_EQ(exit_code, -1);
    EXPECT_FALSE(logs.has("Есть обновление"));
    EXPECT_FALSE(logs.has("Проверка обновлений"));
}

TEST_F(UpdateLoopTest, FailedCheckIsLoggedAtEveryTurn) {
    feed.down = "Could not resolve host: feed.example.test";
    run_loop(1e-5);
    ASSERT_TRUE(eventually([&] { return logs.count("Проверка обновлений:") >= 2; }));
    k->stop().set();
    loop.join();
    EXPECT_TRUE(logs.has(Level::Info, "Проверка обновлений: Could not resolve host: feed.example.test"));
    EXPECT_TRUE(processes.calls().empty());
}

TEST_F(UpdateLoopTest, EmptyShelfIsReportedAsSuch) {
    run_loop(1e-5);
    ASSERT_TRUE(eventually([&] { return logs.has("Проверка обновлений:"); }));
    k->stop().set();
    loop.join();
    EXPECT_TRUE(logs.has(Level::Info, "Проверка обновлений: на полке пока нет выпусков Kestrelink"));
}

}  // namespace
}  // namespace kestrelink::test
