#include "net/worker_pool.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "common/constants.h"
#include "util/log.h"

namespace kestrelink {

namespace {

// More than any listen queue holds: the bound only keeps one turn from running on for ever
// while connections keep coming (the service's connection bound holds them all the same).
constexpr size_t MOST_TAKEN_AT_ONCE = 4096;

}  // namespace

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
            ending_hint_ = true;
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
        ending_hint_ = true;
        dropped.swap(queue_);
        queued_hint_ = 0;
    }
    wake_.notify_all();
    workers_.wait_idle();
    // `dropped` is destroyed last, outside the lock: its work closes connections.
}

void WorkerPool::serve(Acceptor& acceptor) {
    {
        std::lock_guard turn(turn_);
        source_ = &acceptor;
    }
    std::unique_lock lock(mu_);
    has_source_ = true;
    wake_.notify_all();
    // A leader that finds the acceptor done says so at once; with every worker busy, the
    // interval bounds how late the end is noticed.
    while (!acceptor.done())
        served_.wait_for(lock, acceptor.poll_interval());
    has_source_ = false;
    lock.unlock();
    wake_.notify_all();
    // Taking the turn waits for the leader to return from the listener, within one poll
    // interval (at once when the listener was closed): the acceptor must outlive that wait.
    std::lock_guard turn(turn_);
    source_ = nullptr;
}

void WorkerPool::post(const std::string& peer, std::function<void()> work) {
    {
        std::lock_guard hold(mu_);
        queue_.push_back({peer, is_local_ip(peer), std::move(work)});
        ++queued_hint_;
    }
    wake_.notify_one();
}

size_t WorkerPool::queued() const {
    std::lock_guard hold(mu_);
    return queue_.size();
}

bool WorkerPool::any_allowed() const {
    return std::any_of(queue_.begin(), queue_.end(), [this](const Item& i) { return allowed_now(i); });
}

bool WorkerPool::allowed_now(const Item& item) const {
    if (item.local) return true;
    const size_t remote_room = sizes_.workers - std::min(sizes_.local_reserve, sizes_.workers);
    if (remote_busy_ >= remote_room) return false;
    auto it = busy_by_peer_.find(item.peer);
    return it == busy_by_peer_.end() || it->second < sizes_.per_peer;
}

void WorkerPool::run_item(Item& item, const std::string& thread_name) {
    try {
        item.work();
    } catch (const std::exception& e) {
        log_error("Поток {}: {}", thread_name, e.what());
    } catch (...) {
        log_error("Поток {}: неизвестная ошибка", thread_name);
    }
    // The connection is closed before its worker counts as free again.
    item.work = nullptr;
    if (item.local) return;
    std::lock_guard hold(mu_);
    --remote_busy_;
    auto it = busy_by_peer_.find(item.peer);
    if (it != busy_by_peer_.end() && --it->second == 0) busy_by_peer_.erase(it);
}

bool WorkerPool::serve_queued(const std::string& thread_name) {
    if (queued_hint_ == 0) return false;
    Item item;
    {
        std::lock_guard hold(mu_);
        auto next = std::find_if(queue_.begin(), queue_.end(), [this](const Item& i) { return allowed_now(i); });
        if (next == queue_.end()) return false;
        item = std::move(*next);
        queue_.erase(next);
        --queued_hint_;
        if (!item.local) {
            ++remote_busy_;
            ++busy_by_peer_[item.peer];
        }
    }
    run_item(item, thread_name);
    return true;
}

void WorkerPool::take_turn(const std::string& thread_name) {
    ++followers_;
    std::unique_lock turn(turn_);
    --followers_;
    if (!source_ || ending_hint_) return;
    Acceptor& source = *source_;
    if (source.done()) {
        turn.unlock();
        std::unique_lock lock(mu_);
        served_.notify_all();
        // No turn is worth taking until serve() has ended.
        wake_.wait(lock, [this] { return ending_ || !has_source_ || any_allowed(); });
        return;
    }
    std::optional<Admitted> first = source.next();
    // With no follower to take the next turn, what is pending is taken off the listen queue now,
    // to wait here for a worker rather than overflow the system's queue.
    std::deque<Item> more;
    if (first && followers_ == 0) {
        for (size_t i = 0; i < MOST_TAKEN_AT_ONCE; ++i) {
            std::optional<Admitted> extra = source.next(true);
            if (!extra) break;
            more.push_back({std::move(extra->peer), false, std::move(extra->work)});
            more.back().local = is_local_ip(more.back().peer);
        }
    }
    turn.unlock();
    if (!first) return;
    Item item{std::move(first->peer), false, std::move(first->work)};
    item.local = is_local_ip(item.peer);
    if (item.local && more.empty()) return run_item(item, thread_name);
    bool now = false;
    {
        std::lock_guard hold(mu_);
        for (Item& m : more)
            queue_.push_back(std::move(m));
        now = allowed_now(item);
        if (!now) queue_.push_back(std::move(item));
        if (now && !item.local) {
            ++remote_busy_;
            ++busy_by_peer_[item.peer];
        }
        queued_hint_ = queue_.size();
    }
    for (size_t i = 0; i < more.size(); ++i)
        wake_.notify_one();
    if (now) run_item(item, thread_name);
}

void WorkerPool::run(const std::string& thread_name) {
    while (!ending_hint_) {
        if (serve_queued(thread_name)) continue;
        {
            std::unique_lock lock(mu_);
            // Without an acceptor there is nothing to take turns at: wait for queued work.
            wake_.wait(lock, [this] { return ending_ || has_source_ || any_allowed(); });
            if (ending_) return;
            if (!has_source_) continue;
        }
        take_turn(thread_name);
    }
}

}  // namespace kestrelink
