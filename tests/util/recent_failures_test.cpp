#include "util/recent_failures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "util/clock.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;

class RecentFailuresTest : public ::testing::Test {
protected:
    // Time moves only by the steps, so a step at the window's edge lands exactly on it.
    void SetUp() override {
        clock_.stand_still();
        set_clock(&clock_);
    }
    void TearDown() override { set_clock(nullptr); }
    TestClock clock_;
};

TEST_F(RecentFailuresTest, KeyIsRefusedUntilItsOldestFailureLeavesTheWindow) {
    RecentFailures f(3, 15min, 100);
    // Each step: move time by `after`, make one attempt of `key` (when set), then look at both.
    struct Step {
        std::chrono::seconds after;
        std::string key;
        bool failed, passed;
        bool a_exhausted, b_exhausted;
    };
    const Step steps[] = {
        {0s, "a", true, true, false, false},     {60s, "a", false, true, false, false},  // a success counts for nothing
        {0s, "a", true, true, false, false},     {60s, "a", true, true, true, false},    // a: 0, 60, 120
        {0s, "a", false, false, true, false},                                            // refused, right or wrong,
        {0s, "a", true, false, true, false},                                             // and not counted
        {0s, "b", true, true, true, false},                                              // another key counts alone
        {779s, "", false, false, true, false},  // 899 s after the first: still inside
        {1s, "", false, false, false, false},   // 900 s: the first left, two remain
        {0s, "a", true, true, true, false},      {60s, "", false, false, false, false},  // the second left
        {1800s, "", false, false, false, false},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        clock_.advance(s.after);
        if (!s.key.empty()) {
            EXPECT_EQ(f.attempt(s.key, s.failed), s.passed);
        }
        EXPECT_EQ(f.exhausted("a"), s.a_exhausted);
        EXPECT_EQ(f.exhausted("b"), s.b_exhausted);
    }
    // Looking at an expired key forgets it.
    EXPECT_EQ(f.keys(), 0u);
}

TEST_F(RecentFailuresTest, TableStaysWithinItsBound) {
    // Expired keys make room before any live one is dropped.
    RecentFailures f(2, 15min, 3);
    f.attempt("gone", true);
    clock_.advance(16min);
    f.attempt("live", true);
    f.attempt("live", true);
    f.attempt("x", true);
    f.attempt("new", true);
    EXPECT_EQ(f.keys(), 3u);
    EXPECT_TRUE(f.exhausted("live"));

    // A flood of new keys while every key is live: each new one takes the place of the key that
    // failed longest ago among those not refused, so the table never grows.
    RecentFailures g(2, 15min, 4);
    for (const char* key : {"k1", "k2", "k3", "k4"}) {
        g.attempt(key, true);
        clock_.advance(1s);
    }
    g.attempt("k3", true);  // refused from now on
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(g.attempt("flood" + std::to_string(i), true));
    EXPECT_EQ(g.keys(), 4u);
    EXPECT_TRUE(g.exhausted("k3"));
    // Forgotten: its one failure went, so one more leaves it below the limit of two.
    EXPECT_TRUE(g.attempt("k1", true));
    EXPECT_FALSE(g.exhausted("k1"));
}

// A full table never lifts a block: past the refused keys, new keys make room only among those
// not refused, and when every key held is refused a new key is refused too, right or wrong, so
// a guesser with thousands of addresses gets no answer that tells a right guess from a wrong one.
TEST_F(RecentFailuresTest, AFullTableNeverLiftsABlock) {
    constexpr size_t LIMIT = 10, KEYS = 4096;
    RecentFailures f(LIMIT, 15min, KEYS);
    for (size_t i = 0; i < LIMIT; ++i)
        ASSERT_TRUE(f.attempt("blocked", true));
    ASSERT_TRUE(f.exhausted("blocked"));
    clock_.advance(1s);
    // 4,096 other keys failing once each, twice over: the table stays full and "blocked" stays.
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < KEYS; ++i)
            ASSERT_TRUE(f.attempt("other" + std::to_string(round) + "." + std::to_string(i), true)) << i;
    EXPECT_EQ(f.keys(), KEYS);
    EXPECT_TRUE(f.exhausted("blocked"));
    EXPECT_FALSE(f.attempt("blocked", false));

    // Every key held refused: a new key is refused as well, and counted nowhere.
    RecentFailures g(2, 15min, 3);
    for (const char* key : {"a", "b", "c"}) {
        g.attempt(key, true);
        g.attempt(key, true);
    }
    struct Case {
        const char* what;
        bool failed;
    } cases[] = {{"a wrong guess", true}, {"a right one", false}};
    for (const Case& c : cases) {
        EXPECT_FALSE(g.attempt("new", c.failed)) << c.what;
        EXPECT_TRUE(g.exhausted("new")) << c.what;
    }
    EXPECT_EQ(g.keys(), 3u);
    // Once a refused key's failures leave the window, a new key is judged again.
    clock_.advance(15min);
    EXPECT_FALSE(g.exhausted("new"));
    EXPECT_TRUE(g.attempt("new", true));
    EXPECT_FALSE(g.exhausted("new"));
}

TEST_F(RecentFailuresTest, AttemptsSideBySidePassTheLimitTogetherNever) {
    RecentFailures f(10, 15min, 100);
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&] {
            if (f.attempt("peer", true)) ++passed;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(passed, 10);
}

}  // namespace
}  // namespace kestrelink
