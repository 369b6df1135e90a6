// The fixed workers of the panel: who is served while others hold workers, and what becomes of
// queued work.
#include "net/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "support/http_raw_client.h"
#include "support/log_capture.h"
#include "support/wait_until.h"

namespace kestrelink {
namespace {

// Work that holds its worker until released, and records that it ran.
class Gate {
public:
    std::function<void()> hold(const std::string& name) {
        return [this, name] {
            {
                std::lock_guard lock(mu_);
                started_.push_back(name);
            }
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return open_; });
        };
    }
    void open() {
        {
            std::lock_guard lock(mu_);
            open_ = true;
        }
        cv_.notify_all();
    }
    std::vector<std::string> started() const {
        std::lock_guard lock(mu_);
        return started_;
    }
    size_t count(const std::string& name) const {
        size_t n = 0;
        for (const auto& s : started())
            n += s == name;
        return n;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
    std::vector<std::string> started_;
};

TEST(WorkerPool, SizedByTheProcessorsWithinBounds) {
    const auto s = WorkerPool::for_this_machine();
    EXPECT_GE(s.workers, 16u);
    EXPECT_LE(s.workers, 64u);
    EXPECT_EQ(s.per_peer, s.workers / 4);
    EXPECT_LT(s.local_reserve, s.workers - s.per_peer);
}

// Eight workers, two per peer, two kept for this computer. Rows are posted in order, each holding
// its worker; `started` is how many of that peer's rows get a worker while all are held.
TEST(WorkerPool, PeersGetTheirShareAndThisComputerIsAlwaysServed) {
    struct Row {
        std::string peer;
        size_t posted;
        size_t started;
    };
    const Row rows[] = {
        {"10.0.0.1", 5, 2},   // a peer that opens many connections waits for its own workers
        {"10.0.0.2", 3, 2},   // another peer is not held up by it
        {"127.0.0.2", 3, 2},  // nor is a third (another loopback address is a peer too)
        {"10.0.0.3", 1, 0},   // peers hold 6 of 8: the rest is kept for this computer
        {"127.0.0.1", 2, 2},  // which gets it
    };
    Gate gate;
    {
        WorkerPool pool({8, 2, 2}, "t");
        for (const auto& r : rows)
            for (size_t i = 0; i < r.posted; ++i)
                pool.post(Caller::of(r.peer), gate.hold(r.peer));
        ASSERT_TRUE(test::wait_until([&] { return gate.started().size() == 8; })) << gate.started().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more starts
        for (const auto& r : rows)
            EXPECT_EQ(gate.count(r.peer), r.started) << r.peer;
        EXPECT_EQ(pool.queued(), 6u);
        gate.open();
        ASSERT_TRUE(test::wait_until([&] { return pool.queued() == 0; }));
    }
    for (const auto& r : rows)
        EXPECT_EQ(gate.count(r.peer), r.posted) << r.peer << ": everything runs once workers are free";
}

// Ten workers, two per caller, two kept for this computer's loopback and two for other
// computers. This computer's users are counted by account; none of them, nor all together, holds
// the workers other computers need.
TEST(WorkerPool, EveryLocalUserGetsItsShareAndOtherComputersTheirs) {
    struct Row {
        std::string peer, account;
        size_t posted;
        size_t started;
    };
    const Row rows[] = {
        {"127.0.0.1", "65534", 6, 2},  // a local user with many connections waits for its own workers
        {"::1", "65534", 2, 0},        // on every loopback address
        {"127.0.0.1", "1000", 2, 2},   // another user is not held up by it
        {"127.0.0.1", "", 2, 2},       // nor are callers that cannot be told
        {"127.0.0.2", "", 3, 2},       // this computer holds 8 of 10: the rest is kept
        {"127.0.0.1", "0", 1, 0},      // for other computers,
        {"10.0.0.1", "", 3, 2},        // which get it
    };
    Gate gate;
    {
        WorkerPool pool({10, 2, 2, 2}, "t");
        for (const auto& r : rows)
            for (size_t i = 0; i < r.posted; ++i)
                pool.post(Caller::of(r.peer, r.account), gate.hold(r.peer + "/" + r.account));
        ASSERT_TRUE(test::wait_until([&] { return gate.started().size() == 10; })) << gate.started().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more starts
        for (const auto& r : rows)
            EXPECT_EQ(gate.count(r.peer + "/" + r.account), r.started) << r.peer << "/" << r.account;
        gate.open();
        ASSERT_TRUE(test::wait_until([&] { return pool.queued() == 0; }));
    }
    for (const auto& r : rows)
        EXPECT_EQ(gate.count(r.peer + "/" + r.account), r.posted) << r.peer << "/" << r.account;
}

TEST(WorkerPool, AnEscapingErrorIsLoggedAndTheWorkerGoesOn) {
    test::LogCapture logs;
    std::atomic<int> ran{0};
    {
        WorkerPool pool({1, 1, 0}, "t");
        pool.post(Caller::of("10.0.0.1"), [] { throw std::runtime_error("сбой"); });
        pool.post(Caller::of("10.0.0.1"), [&] { ++ran; });
        ASSERT_TRUE(test::wait_until([&] { return ran == 1; }));
    }
    EXPECT_TRUE(logs.has(Level::Error, "Поток t: сбой"));
}

// The workers take turns at a real port: every connection is answered by a worker, and the
// serving ends with the stop event or the listener's close.
TEST(WorkerPool, WorkersTakeTurnsAtThePortAndServeWhatTheyAccept) {
    struct Case {
        std::string what;
        std::function<void(platform::Listener&, Event&)> end;
    } cases[] = {
        {"stop", [](platform::Listener&, Event& stop) { stop.set(); }},
        {"close", [](platform::Listener& l, Event&) { l.close(); }},
    };
    for (auto& c : cases) {
        platform::Listener listener(0, 64);  // the test is not about a short queue
        Event stop;
        std::mutex mu;
        std::set<std::string> threads_seen;
        AcceptLoop how;
        how.failure_line = [](const std::string& e) { return e; };
        how.poll = std::chrono::milliseconds(20);
        how.serve = [&](platform::Accepted conn) {
            {
                std::lock_guard hold(mu);
                std::ostringstream id;
                id << std::this_thread::get_id();
                threads_seen.insert(id.str());
            }
            conn.socket.send_all("hi");
        };
        WorkerPool pool({4, 1, 1}, "t");
        Acceptor acceptor(listener, stop, how);
        std::atomic<bool> served{false};
        std::thread serving([&] {
            pool.serve(acceptor);
            served = true;
        });
        std::vector<std::thread> clients;
        std::atomic<int> answered{0};
        for (int i = 0; i < 40; ++i)
            clients.emplace_back([&] {
                try {
                    auto s = platform::connect_tcp("127.0.0.1", listener.port(), std::chrono::seconds(5));
                    if (test::read_to_end(s, std::chrono::seconds(5)) == "hi") ++answered;
                } catch (const std::exception&) {
                }
            });
        for (auto& t : clients)
            t.join();
        EXPECT_EQ(answered, 40) << c.what;
        {
            std::lock_guard hold(mu);
            EXPECT_LE(threads_seen.size(), 4u) << c.what << ": only the workers serve";
        }
        EXPECT_FALSE(served) << c.what;
        c.end(listener, stop);
        EXPECT_TRUE(test::wait_until([&] { return served.load(); }, std::chrono::seconds(5))) << c.what;
        serving.join();
    }
}

// Every worker busy: the last one to take its turn takes all that is pending off the listen
// queue, so a burst waits in the pool instead of overflowing the system's queue.
TEST(WorkerPool, WithEveryWorkerBusyTheBurstIsTakenOffTheListenQueue) {
    platform::Listener listener(0, 64);
    Event stop;
    Gate gate;
    AcceptLoop how;
    how.failure_line = [](const std::string& e) { return e; };
    how.poll = std::chrono::milliseconds(20);
    how.serve = [&](platform::Accepted) { gate.hold("conn")(); };
    std::vector<platform::Socket> clients;
    for (int i = 0; i < 5; ++i)
        clients.push_back(platform::connect_tcp("127.0.0.1", listener.port(), std::chrono::seconds(5)));

    WorkerPool pool({2, 2, 0}, "t");
    Acceptor acceptor(listener, stop, how);
    std::thread serving([&] { pool.serve(acceptor); });
    struct End {
        Gate& gate;
        Event& stop;
        std::thread& serving;
        ~End() {
            gate.open();
            stop.set();
            serving.join();
        }
    } end{gate, stop, serving};
    ASSERT_TRUE(test::wait_until([&] { return gate.count("conn") == 2 && pool.queued() == 3; }))
        << gate.count("conn") << " served, " << pool.queued() << " queued";
    EXPECT_FALSE(listener.accept(std::chrono::nanoseconds::zero())) << "nothing left in the listen queue";
    gate.open();
    EXPECT_TRUE(test::wait_until([&] { return gate.count("conn") == 5; }));
}

TEST(WorkerPool, EndingFinishesRunningWorkAndDropsQueuedWorkUnrun) {
    Gate gate;
    auto queued_alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = queued_alive;
    std::atomic<bool> queued_ran{false};
    std::atomic<bool> running_done{false};
    auto pool = std::make_unique<WorkerPool>(WorkerPool::Sizes{1, 1, 0}, "t");
    pool->post(Caller::of("10.0.0.1"), [&] {
        gate.hold("first")();
        running_done = true;
    });
    pool->post(Caller::of("10.0.0.1"), [&, keep = std::move(queued_alive)] { queued_ran = true; });
    ASSERT_TRUE(test::wait_until([&] { return gate.count("first") == 1; }));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    pool.reset();
    release.join();
    EXPECT_TRUE(running_done);
    EXPECT_FALSE(queued_ran);
    EXPECT_TRUE(watch.expired()) << "the queued work is destroyed (its connection closed)";
}

}  // namespace
}  // namespace kestrelink
