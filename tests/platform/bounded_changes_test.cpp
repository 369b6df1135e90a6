// A change that another user keeps going (a folder's rights carried through a tree they filled,
// or held at a file they lock) costs its caller the bound and no more, and never runs beside a
// later change of the same folder.
#include "platform/bounded_changes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "util/errors.h"

namespace kestrelink::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto LIMIT = 300ms;

// How long `fn` took.
template <class F>
std::chrono::steady_clock::duration timed(F&& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::steady_clock::now() - start;
}

TEST(BoundedChanges, AChangeThatEndsInTimeIsAnsweredWithItsOwnOutcome) {
    // Room for a loaded machine: a thread's start and an exception's unwinding (slow under Wine)
    // must not turn these into late changes.
    BoundedChanges changes(60s);
    bool ran = false;
    changes.run(
        "a", [&] { ran = true; }, "не выданы");
    EXPECT_TRUE(ran);
    try {
        changes.run(
            "a", [] { throw OsError(5, "папка"); }, "не выданы");
        ADD_FAILURE() << "no error";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, 5);
    }
    EXPECT_FALSE(changes.running("a"));
}

TEST(BoundedChanges, AChangeKeptGoingCostsTheBoundAndHoldsOffOnlyItsOwnFolder) {
    BoundedChanges changes(LIMIT);
    std::promise<void> let_go;
    std::shared_future<void> released = let_go.get_future().share();
    std::atomic<int> ended{0};
    const auto waited = timed([&] {
        try {
            changes.run(
                "a",
                [released, &ended] {
                    released.wait();
                    ++ended;
                },
                "права на папку не выданы");
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "права на папку не выданы: изменение прав не закончилось за 0.3 с (в папке много файлов или "
                      "какой-то из них занят) — оно идёт дальше");
        }
    });
    EXPECT_GE(waited, LIMIT);
    EXPECT_LT(waited, LIMIT + 5s);
    EXPECT_TRUE(changes.running("a"));

    // The folder's next change would run beside the one still going: refused at once, never started.
    bool started = false;
    const auto refused = timed([&] {
        EXPECT_THROW(changes.run(
                         "a", [&] { started = true; }, "права на папку не сняты"),
                     RuntimeError);
    });
    EXPECT_FALSE(started);
    EXPECT_LT(refused, LIMIT);
    // Another folder is not held up.
    bool other = false;
    changes.run(
        "b", [&] { other = true; }, "права на папку не выданы");
    EXPECT_TRUE(other);

    let_go.set_value();
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (changes.running("a") && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(changes.running("a"));
    EXPECT_EQ(ended, 1);
    bool again = false;
    changes.run(
        "a", [&] { again = true; }, "права на папку не сняты");
    EXPECT_TRUE(again);
}

}  // namespace
}  // namespace kestrelink::platform
