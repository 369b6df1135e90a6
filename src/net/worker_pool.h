#pragma once
// A fixed set of threads that serve the connections of one port, so a burst costs no thread
// creation and the machine no thread per connection. The workers take turns at the port's
// Acceptor (leader and followers): one waits on the listener at a time and serves the
// connection it takes itself while the next follower takes its place, so a request costs no
// hand-over between threads and a busy machine never starves one accept thread of its own. When
// no follower is left to take the next turn, the leader takes everything pending off the listen
// queue first, so a burst never overflows it while every worker is busy.
//
// With `first_bytes`, a connection that has sent nothing yet holds no worker: it waits in a room
// of its own, watched by one thread for all, until its first bytes (or its end) come, and is
// closed unserved once `first_bytes` has passed without them.
//
// What cannot be served at once waits in a queue in the order it came; a worker that is done
// takes the oldest one it may before its next turn. Who may have a worker follows the rule of
// the service's connections (ConnectionLimits::allowed), with the workers for places:
//   - each caller (another computer by its address, a local user by its account) has at most
//     `per_peer` workers at once, so its slow connections wait their turn in the queue instead
//     of holding every worker;
//   - callers other than this computer's loopback (LOCAL_IPS) together leave `local_reserve`
//     workers to it, so the window is served whatever other computers do, and this computer's
//     users together leave `others_reserve` to other computers.
//
// Use:
//     WorkerPool pool(WorkerPool::for_this_machine(), "http");
//     Acceptor acceptor(listener, stop, how);      // with a poll interval
//     pool.serve(acceptor);                        // until the listener closes or stop is set
//     pool.post(Caller::of(peer), [conn] { serve(*conn); });  // or queue work directly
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
#include <vector>

#include "net/accept_loop.h"
#include "net/connection_limits.h"
#include "platform/threads.h"

namespace kestrelink {

class WorkerPool {
public:
    struct Sizes {
        size_t workers = 0;
        size_t per_peer = 0;
        size_t local_reserve = 0;
        size_t others_reserve = 0;
        // How long a connection may wait for its first bytes (nominal, scaled by the clock);
        // zero: no waiting room, the connection is served as it comes (a protocol where the
        // server speaks first).
        std::chrono::nanoseconds first_bytes{0};
    };
    // Four workers per processor, 16 to 64; a quarter of them per peer; four for this computer
    // and four for others.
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

    // Queues `work` for `caller`; with `socket`, only once the socket has something to read (see
    // above: dropped unrun when nothing came in time). `work` owns the socket. Returns at once.
    // An exception that escapes the work is logged and the worker goes on.
    void post(const Caller& caller, std::function<void()> work,
              platform::native_handle socket = platform::NO_NATIVE_HANDLE);

    size_t waiting() const;  // connections that have sent nothing yet

    const Sizes& sizes() const { return sizes_; }
    size_t queued() const;

private:
    struct Item {
        Caller caller;
        std::string key;  // caller.key()
        std::function<void()> work;
        platform::native_handle socket = platform::NO_NATIVE_HANDLE;
        std::chrono::steady_clock::time_point deadline{};  // for its first bytes
    };
    Item item_of(Caller caller, std::function<void()> work, platform::native_handle socket) const;
    // Into the queue or, with a socket that has nothing to read yet, into the waiting room.
    // Under mu_; false when it went to the room.
    bool place(Item&& item);
    // The waiting room's thread.
    void watch();
    void run(const std::string& thread_name);
    // Serves the oldest queued item that may have a worker now; false when there is none.
    bool serve_queued(const std::string& thread_name);
    // One turn at the acceptor: waits for a connection and serves it (or queues it).
    void take_turn(const std::string& thread_name);
    // Runs `item`, counted as busy meanwhile.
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
    std::vector<Item> room_;           // waiting for their first bytes
    std::condition_variable filled_;   // watch(): the room has something, or the end
    ConnectionLimits::Bounds bounds_;  // sizes_ as the rule of ConnectionLimits reads them
    ConnectionLimits::Held busy_;
    std::unordered_map<std::string, size_t> busy_by_key_;

    // The turn at the acceptor: held by the leader while it waits on the listener; the followers
    // wait for it.
    std::mutex turn_;
    Acceptor* source_ = nullptr;  // under turn_

    std::atomic<size_t> queued_hint_{0};  // queue_.size(), read without mu_
    std::atomic<size_t> room_hint_{0};    // room_.size(), read without mu_
    std::atomic<size_t> followers_{0};    // workers waiting for the turn
    std::atomic<bool> ending_hint_{false};

    ThreadGroup workers_;
};

}  // namespace kestrelink
