/*
 * Counts failures per key over a sliding time window and refuses a key once it has reached the
 * limit. Expired times are dropped when a key is looked up or when the table is full, with no
 * timer. The public calls take the mutex; the private helpers rely on it being held.
 */
#include "util/recent_failures.h"

#include <algorithm>

#include "util/clock.h"

namespace kestrelink {

RecentFailures::RecentFailures(size_t limit, std::chrono::nanoseconds window, size_t max_keys)
    : limit_(std::max<size_t>(limit, 1)), window_(window), max_keys_(std::max<size_t>(max_keys, 1)) {}

// Times are appended in clock order, so the expired ones form a prefix. A false result means the
// key was erased and the iterator is dead.
bool RecentFailures::prune(std::unordered_map<std::string, std::vector<Time>>::iterator it, Time now) {
    std::vector<Time>& times = it->second;
    times.erase(times.begin(), std::find_if(times.begin(), times.end(), [&](Time t) { return now - t < window_; }));
    if (!times.empty()) return true;
    times_.erase(it);
    return false;
}

bool RecentFailures::room_for_new(Time now, bool evict) {
    if (times_.size() < max_keys_) return true;
    for (auto it = times_.begin(); it != times_.end();) {
        // Taken first because prune may erase the current entry; erasing leaves other iterators of
        // the map valid.
        auto next = std::next(it);
        prune(it, now);
        it = next;
    }
    if (times_.size() < max_keys_) return true;
    // Every key is still live. A refused one never goes, or a flood of new keys would lift its
    // block; of the others the one that failed longest ago makes room.
    auto stalest = times_.end();
    for (auto it = times_.begin(); it != times_.end(); ++it)
        if (it->second.size() < limit_ && (stalest == times_.end() || it->second.back() < stalest->second.back()))
            stalest = it;
    if (stalest == times_.end()) return false;
    if (evict) times_.erase(stalest);
    return true;
}

size_t RecentFailures::live(const std::string& key, Time now) {
    auto it = times_.find(key);
    if (it == times_.end() || !prune(it, now)) return 0;
    return it->second.size();
}

// With a limit of 3, three failures return true and a fourth call returns false unrecorded, so
// refused calls do not prolong the block.
bool RecentFailures::attempt(const std::string& key, bool failed) {
    std::lock_guard lock(mu_);
    const Time now = clock().steady_now();
    const size_t count = live(key, now);
    if (count >= limit_) return false;
    // A count of zero means the key has no entry, so it needs a free slot; a mere query evicts no
    // live key.
    if (count == 0 && !room_for_new(now, failed)) return false;
    if (!failed) return true;
    times_[key].push_back(now);
    return true;
}

bool RecentFailures::exhausted(const std::string& key) {
    std::lock_guard lock(mu_);
    const Time now = clock().steady_now();
    const size_t count = live(key, now);
    return count >= limit_ || (count == 0 && !room_for_new(now, false));
}

size_t RecentFailures::keys() const {
    std::lock_guard lock(mu_);
    return times_.size();
}

}  // namespace kestrelink
