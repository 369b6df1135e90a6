#include "net/worker_pool.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "common/constants.h"
#include "util/log.h"

namespace kestrelink {

WorkerPool::Sizes WorkerPool::for_this_machine() {
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    Sizes s;
    s.workers = std::clamp<size_t>(4 * cores, 16, 64);
    s.per_peer = s.workers / 4;
    s.local_reserve = 4;
    return s;
}

WorkerPool::WorkerPool(Sizes sizes, const std::string& thread_name) : sizes_(sizes) {
    try {
        for (size_t i = 0; i < sizes_.workers; ++i)
            workers_.start(thread_name, [this, thread_name] { run(thread_name); });
    } catch (...) {
        {
            std::lock_guard hold(mu_);
            ending_ = true;
        }
        wake_.notify_all();
        workers_.wait_idle();
        throw;
    }
}

WorkerPool::~WorkerPool() {
    std::deque<Item> dropped;
    {
        std::lock_guard hold(mu_);
        ending_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    workers_.wait_idle();
    // `dropped` is destroyed last, outside the lock: its work closes connections.
}

void WorkerPool::post(const std::string& peer, std::function<void()> work) {
    bool someone_waits;
    {
        std::lock_guard hold(mu_);
        queue_.push_back({peer, is_local_ip(peer), std::move(work)});
        someone_waits = waiting_ > 0;
    }
    // One worker is enough: if it may not take the item, no idle worker may, and a busy one
    // looks at the queue again when it is done. With every worker busy nobody is woken: under
    // load that spares the accept thread a system call per connection.
    if (someone_waits) wake_.notify_one();
}

size_t WorkerPool::queued() const {
    std::lock_guard hold(mu_);
    return queue_.size();
}

std::deque<WorkerPool::Item>::iterator WorkerPool::next_allowed() {
    const size_t remote_room = sizes_.workers - std::min(sizes_.local_reserve, sizes_.workers);
    if (remote_busy_ >= remote_room)
        return std::find_if(queue_.begin(), queue_.end(), [](const Item& i) { return i.local; });
    return std::find_if(queue_.begin(), queue_.end(), [this](const Item& i) {
        if (i.local) return true;
        auto it = busy_by_peer_.find(i.peer);
        return it == busy_by_peer_.end() || it->second < sizes_.per_peer;
    });
}

void WorkerPool::run(const std::string& thread_name) {
    std::unique_lock lock(mu_);
    while (true) {
        auto next = queue_.end();
        auto ready = [&] {
            if (ending_) return true;
            next = next_allowed();
            return next != queue_.end();
        };
        while (!ready()) {
            ++waiting_;
            wake_.wait(lock);
            --waiting_;
        }
        if (ending_) return;
        Item item = std::move(*next);
        queue_.erase(next);
        if (!item.local) {
            ++remote_busy_;
            ++busy_by_peer_[item.peer];
        }
        lock.unlock();
        try {
            item.work();
        } catch (const std::exception& e) {
            log_error("Поток {}: {}", thread_name, e.what());
        } catch (...) {
            log_error("Поток {}: неизвестная ошибка", thread_name);
        }
        // The connection is closed before its worker counts as free again.
        item.work = nullptr;
        lock.lock();
        if (!item.local) {
            --remote_busy_;
            auto it = busy_by_peer_.find(item.peer);
            if (it != busy_by_peer_.end() && --it->second == 0) busy_by_peer_.erase(it);
        }
    }
}

}  // namespace kestrelink
