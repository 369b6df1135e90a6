#pragma once
// A fixed set of threads that serve the connections of one port, so a burst costs no thread
// creation and the machine no thread per connection. The workers take turns at the port's
// Acceptor (leader and followers): one waits on the listener at a time and serves the
// connection it takes itself while the next follower takes its place, so a request costs no
// hand-over between threads and a busy machine never starves one accept thread of its own. When
// no follower is left to take the next turn, the leader takes everything pending off the listen
// queue first, so a burst never overflows it while every worker is busy.
//
// What cannot be served at once waits in a queue in the order it came; a worker that is done
// takes the oldest one it may before its next turn:
//   - a peer other than this computer (LOCAL_IPS) has at most `per_peer` workers at once, so its
//     silent or slow connections wait their turn in the queue instead of holding every worker;
//   - such peers together leave `local_reserve` workers to this computer, so the window is
//     served whatever other computers do.
// This computer's own connections may use every worker.
//
// Use:
//     WorkerPool pool(WorkerPool::for_this_machine(), "http");
//     Acceptor acceptor(listener, stop, how);      // with a poll interval
//     pool.serve(acceptor);                        // until the listener closes or stop is set
//     pool.post(peer, [conn] { serve(*conn); });   // or queue work directly; returns at once
//     // destroying the pool lets the workers finish what they serve; queued work is dropped
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "net/accept_loop.h"
#include "platform/threads.h"

namespace kestrelink {

class WorkerPool {
public:
    struct Sizes {
        size_t workers = 0;
        size_t per_peer = 0;
        size_t local_reserve = 0;
    };
    // Four workers per processor, 16 to 64; a quarter of them per peer; four for this computer.
    static Sizes for_this_machine();

    // Starts the workers, threads named `thread_name`. Throws what starting a thread throws.
    WorkerPool(Sizes sizes, const std::string& thread_name);
    // Work already running is finished; queued work is dropped unrun (destroying it closes its
    // connection). Waits until every worker has ended.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Lets the workers take turns at `acceptor`, and returns once it is done (its listener
    // closed, its stop set) and no worker waits on it any more: within one poll interval of the
    // acceptor. One acceptor at a time.
    void serve(Acceptor& acceptor);

    // Queues `work` for `peer` (the address as _peer gives it). Returns at once. An exception
    // that escapes the work is logged and the worker goes on.
    void post(const std::string& peer, std::function<void()> work);

    const Sizes& sizes() const { return sizes_; }
    size_t queued() const;

private:
    struct Item {
        std::string peer;
        bool local = false;
        std::function<void()> work;
    };
    void run(const std::string& thread_name);
    // Serves the oldest queued item that may have a worker now; false when there is none.
    bool serve_queued(const std::string& thread_name);
    // One turn at the acceptor: waits for a connection and serves it (or queues it).
    void take_turn(const std::string& thread_name);
    // Runs `item`: counted as busy meanwhile when it comes from another computer.
    void run_item(Item& item, const std::string& thread_name);
    // Whether `item` may have a worker now; whether any queued item may. Under mu_.
    bool allowed_now(const Item& item) const;
    bool any_allowed() const;

    const Sizes sizes_;

    // The queue, who serves whom, and the workers' wait while there is no acceptor.
    mutable std::mutex mu_;
    std::condition_variable wake_;    // workers: work was queued, an acceptor came, the end
    std::condition_variable served_;  // serve(): the acceptor is done
    bool ending_ = false;
    bool has_source_ = false;  // serve() runs
    std::deque<Item> queue_;
    size_t remote_busy_ = 0;
    std::unordered_map<std::string, size_t> busy_by_peer_;

    // The turn at the acceptor: held by the leader while it waits on the listener; the followers
    // wait for it.
    std::mutex turn_;
    Acceptor* source_ = nullptr;  // under turn_

    std::atomic<size_t> queued_hint_{0};  // queue_.size(), read without mu_
    std::atomic<size_t> followers_{0};    // workers waiting for the turn
    std::atomic<bool> ending_hint_{false};

    ThreadGroup workers_;
};

}  // namespace kestrelink
