#include "net/worker_pool.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "util/clock.h"
#include "util/log.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

// More than any listen queue holds: the bound only keeps one turn from running on for ever
// while connections keep coming (the service's connection bound holds them all the same).
constexpr size_t MOST_TAKEN_AT_ONCE = 4096;
// How long the waiting room's thread waits on its sockets before it looks for new ones: what a
// request whose first bytes follow its handshake may be delayed by.
constexpr auto ROOM_TICK = 10ms;

}  // namespace

WorkerPool::Sizes WorkerPool::for_this_machine() {
    const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
    Sizes s;
    s.workers = std::clamp<size_t>(4 * cores, 16, 64);
    s.per_peer = s.workers / 4;
    s.local_reserve = 4;
    s.others_reserve = 4;
    return s;
}

WorkerPool::WorkerPool(Sizes sizes, const std::string& thread_name)
    : sizes_(sizes), bounds_{sizes.workers, sizes.per_peer, sizes.local_reserve, sizes.others_reserve} {
    try {
        workers_.start(thread_name, [this] { watch(); });
        for (size_t i = 0; i < sizes_.workers; ++i)
            workers_.start(thread_name, [this, thread_name] { run(thread_name); });
    } catch (...) {
        {
            std::lock_guard hold(mu_);
            ending_ = true;
            ending_hint_ = true;
        }
        wake_.notify_all();
        filled_.notify_all();
        workers_.wait_idle();
        throw;
    }
}

WorkerPool::~WorkerPool() {
    std::deque<Item> dropped;
    std::vector<Item> unheard;
    {
        std::lock_guard hold(mu_);
        ending_ = true;
        ending_hint_ = true;
        dropped.swap(queue_);
        queued_hint_ = 0;
    }
    wake_.notify_all();
    filled_.notify_all();
    workers_.wait_idle();
    // The room is the watcher's until it has ended.
    unheard.swap(room_);
    // `dropped` and `unheard` are destroyed last, outside the lock: their work closes
    // connections.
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

WorkerPool::Item WorkerPool::item_of(Caller caller, std::function<void()> work, platform::native_handle socket) const {
    Item item;
    item.key = caller.key();
    item.caller = std::move(caller);
    item.work = std::move(work);
    if (sizes_.first_bytes <= std::chrono::nanoseconds::zero()) return item;
    item.socket = socket;
    if (socket != platform::NO_NATIVE_HANDLE) item.deadline = clock().steady_now() + clock().scaled(sizes_.first_bytes);
    return item;
}

bool WorkerPool::place(Item&& item) {
    if (item.socket != platform::NO_NATIVE_HANDLE && !platform::readable({item.socket}, 0ns)[0]) {
        room_.push_back(std::move(item));
        room_hint_ = room_.size();
        return false;
    }
    queue_.push_back(std::move(item));
    queued_hint_ = queue_.size();
    return true;
}

void WorkerPool::post(const Caller& caller, std::function<void()> work, platform::native_handle socket) {
    Item item = item_of(caller, std::move(work), socket);
    bool queued = false;
    {
        std::lock_guard hold(mu_);
        queued = place(std::move(item));
    }
    if (queued)
        wake_.notify_one();
    else
        filled_.notify_one();
}

size_t WorkerPool::queued() const {
    std::lock_guard hold(mu_);
    return queue_.size();
}

size_t WorkerPool::waiting() const {
    std::lock_guard hold(mu_);
    return room_.size();
}

void WorkerPool::watch() {
    for (;;) {
        std::vector<platform::native_handle> sockets;
        {
            std::unique_lock lock(mu_);
            filled_.wait(lock, [this] { return ending_ || !room_.empty(); });
            if (ending_) return;
            for (const Item& i : room_)
                sockets.push_back(i.socket);
        }
        // The room's first `sockets.size()` items stay where they are meanwhile: only this
        // thread takes items out of it.
        const std::vector<bool> ready = platform::readable(sockets, ROOM_TICK);
        std::vector<Item> expired;
        size_t moved = 0;
        {
            std::lock_guard hold(mu_);
            if (ending_) return;
            const auto now = clock().steady_now();
            std::vector<Item> still;
            for (size_t i = 0; i < room_.size(); ++i) {
                Item& item = room_[i];
                if (i < ready.size() && ready[i]) {
                    queue_.push_back(std::move(item));
                    ++moved;
                } else if (item.deadline <= now) {
                    expired.push_back(std::move(item));
                } else {
                    still.push_back(std::move(item));
                }
            }
            room_.swap(still);
            room_hint_ = room_.size();
            queued_hint_ = queue_.size();
        }
        for (size_t i = 0; i < moved; ++i)
            wake_.notify_one();
        // `expired` closes its silent connections here, outside the lock.
    }
}

bool WorkerPool::any_allowed() const {
    return std::any_of(queue_.begin(), queue_.end(), [this](const Item& i) { return allowed_now(i); });
}

bool WorkerPool::allowed_now(const Item& item) const {
    auto it = busy_by_key_.find(item.key);
    return ConnectionLimits::allowed(bounds_, item.caller, busy_, it == busy_by_key_.end() ? 0 : it->second);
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
    {
        std::lock_guard hold(mu_);
        busy_.count(item.caller, false);
        auto it = busy_by_key_.find(item.key);
        if (it != busy_by_key_.end() && --it->second == 0) busy_by_key_.erase(it);
    }
    // The worker freed may be what a queued item of another worker's waited for.
    wake_.notify_one();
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
        busy_.count(item.caller, true);
        ++busy_by_key_[item.key];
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
    // While connections wait in the room or the queue, the turn ends often enough that a worker
    // takes up what becomes ready there.
    std::optional<std::chrono::nanoseconds> at_most;
    if (room_hint_ > 0 || queued_hint_ > 0) at_most = ROOM_TICK;
    std::optional<Admitted> first = source.next(false, at_most);
    // With no follower to take the next turn, what is pending is taken off the listen queue now,
    // to wait here for a worker rather than overflow the system's queue.
    std::vector<Item> more;
    if (first && followers_ == 0) {
        for (size_t i = 0; i < MOST_TAKEN_AT_ONCE; ++i) {
            std::optional<Admitted> extra = source.next(true);
            if (!extra) break;
            more.push_back(item_of(std::move(extra->caller), std::move(extra->work), extra->socket));
        }
    }
    turn.unlock();
    if (!first) return;
    Item item = item_of(std::move(first->caller), std::move(first->work), first->socket);
    size_t queued = 0, waiting = 0;
    bool now = false;
    {
        std::lock_guard hold(mu_);
        for (Item& m : more)
            place(std::move(m)) ? ++queued : ++waiting;
        // Served here only when it has spoken already and may have a worker now; else it takes
        // its place among the others.
        const bool spoke = item.socket == platform::NO_NATIVE_HANDLE || platform::readable({item.socket}, 0ns)[0];
        now = spoke && allowed_now(item);
        if (now) {
            busy_.count(item.caller, true);
            ++busy_by_key_[item.key];
        } else {
            place(std::move(item)) ? ++queued : ++waiting;
        }
    }
    for (size_t i = 0; i < queued; ++i)
        wake_.notify_one();
    if (waiting) filled_.notify_one();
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
