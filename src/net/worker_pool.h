#pragma once
// A fixed set of threads that serve the connections of one port, so a burst costs the accept
// thread no thread creation and the machine no thread per connection. Connections wait in one
// queue in the order they came; a free worker takes the oldest one it may serve:
//   - a peer other than this computer (LOCAL_IPS) has at most `per_peer` workers at once, so its
//     silent or slow connections wait their turn in the queue instead of holding every worker;
//   - such peers together leave `local_reserve` workers to this computer, so the window is
//     served whatever other computers do.
// This computer's own connections may use every worker.
//
// Use:
//     WorkerPool pool(WorkerPool::for_this_machine(), "http");
//     pool.post(peer, [conn] { serve(*conn); });   // returns at once
//     // destroying the pool lets the workers finish what they serve; queued work is dropped
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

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
    // The oldest queued item a free worker may take now; end() when none. Under mu_.
    std::deque<Item>::iterator next_allowed();

    const Sizes sizes_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    bool ending_ = false;
    size_t waiting_ = 0;  // workers asleep on wake_
    std::deque<Item> queue_;
    size_t remote_busy_ = 0;
    std::unordered_map<std::string, size_t> busy_by_peer_;
    ThreadGroup workers_;
};

}  // namespace kestrelink
