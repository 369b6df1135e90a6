/*
 * Checks that waits and time readings follow whichever clock `set_clock` installed, and that wall
 * times turn into fixed text forms. Tests that need `test_clock` install it first; `clock()` and
 * `Event` then go by it until `set_clock(nullptr)`. At its factor of 0.001 a nominal second lasts
 * one real millisecond. Real durations are measured with `std::chrono::steady_clock` directly, so
 * the clock under test is not its own judge.
 */
#include "util/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "util/time_text.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;

// Installs a clock for one test and restores the real one after it.
class ClockTest : public ::testing::Test {
protected:
    // The installed clock is a plain pointer into this fixture, so it has to be dropped before the
    // fixture is destroyed, also when a test stops early.
    void TearDown() override { set_clock(nullptr); }
    TestClock test_clock{0.001};
};

TEST_F(ClockTest, EventWaitRunsLongNominalWaitsScaled) {
    set_clock(&test_clock);
    Event e;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.wait(300s));  // 0.3 s real
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 10 ms of slack under the scaled 300 ms.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 5s);
}

TEST_F(ClockTest, SleepLastsTheScaledLength) {
    set_clock(&test_clock);
    struct Case {
        std::chrono::nanoseconds nominal;
        std::chrono::nanoseconds at_least;
    };
    // Zero and negative lengths must return promptly instead of blocking.
    const Case cases[] = {{200s, 200ms}, {0s, 0s}, {-5s, 0s}};
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        clock().sleep(c.nominal);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, c.at_least) << c.nominal.count();
        EXPECT_LT(took, c.at_least + 2s) << c.nominal.count();
    }
}

TEST_F(ClockTest, EventSetWakesWaiterEarly) {
    set_clock(&test_clock);
    Event e;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        e.set();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(e.wait(6h));  // 21.6 s real if the set were missed
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    setter.join();
    // A successful wait does not consume the event: it stays set until `clear()`, so even a zero
    // wait succeeds.
    EXPECT_TRUE(e.is_set());
    EXPECT_TRUE(e.wait(0s));
    e.clear();
    EXPECT_FALSE(e.is_set());
    EXPECT_FALSE(e.wait(0s));
}

// No clock is installed here, so the wait is unscaled. The longest nanosecond count added to the
// present time would pass the 64-bit range.
TEST_F(ClockTest, HugeWaitDoesNotOverflow) {
    Event e;
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        e.set();
    });
    EXPECT_TRUE(e.wait(std::chrono::nanoseconds::max()));
    setter.join();
}

TEST_F(ClockTest, AdvanceMovesWallAndSteadyTime) {
    set_clock(&test_clock);
    auto wall = clock().wall_now();
    auto steady = clock().steady_now();
    test_clock.advance(901s);
    // At least, not exactly, because this clock also keeps running between the two readings. The
    // 901 s themselves are not scaled.
    EXPECT_GE(clock().wall_now() - wall, 901s);
    EXPECT_GE(clock().steady_now() - steady, 901s);
    EXPECT_EQ(clock().scaled(120s), 120ms);
    set_clock(nullptr);
    EXPECT_EQ(clock().scaled(120s), 120s);
    EXPECT_LT(std::chrono::abs(clock().wall_now() - std::chrono::system_clock::now()), 1s);
}

TEST_F(ClockTest, StandingStillTimeMovesOnlyByAdvance) {
    set_clock(&test_clock);
    test_clock.stand_still();
    const auto wall = clock().wall_now();
    const auto steady = clock().steady_now();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(clock().wall_now(), wall);
    EXPECT_EQ(clock().steady_now(), steady);
    test_clock.advance(900s);
    EXPECT_EQ(clock().wall_now() - wall, 900s);
    EXPECT_EQ(clock().steady_now() - steady, 900s);
    // Waits keep their scaled length.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Event().wait(100s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST(TimeText, LocalAndHttpForms) {
    // The extra 900 ms must be cut off, not rounded up to second 10.
    WallTime local = local_wall_time(2026, 12, 3, 7, 5, 9) + 900ms;
    EXPECT_EQ(local_time_text(local), "03.12.2026 07:05:09");
    EXPECT_EQ(local_minute_text(local), "03.12.2026 07:05");
    // 1797270180 s after the epoch is Monday, 14 December 2026, 17:43:00 UTC.
    EXPECT_EQ(http_date(std::chrono::system_clock::from_time_t(1797270180)), "Mon, 14 Dec 2026 17:43:00 GMT");
    struct Case {
        std::time_t secs;
        const char* text;
    };
    const Case cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {951782399, "Mon, 28 Feb 2000 23:59:59 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
    };
    // Positive times get 999 ms more, which must not reach the next second: 951782399.999 is still
    // 28 February.
    for (const Case& c : cases)
        EXPECT_EQ(http_date(std::chrono::system_clock::from_time_t(c.secs) + (c.secs > 0 ? 999ms : 0ms)), c.text)
            << c.secs;
}

}  // namespace
}  // namespace kestrelink
