#include "util/recent_failures.h"

#include <algorithm>

#include "util/clock.h"

namespace kestrelink {

RecentFailures::RecentFailures(size_t limit, std::chrono::nanoseconds window, size_t max_keys)
    : limit_(std::max<size_t>(limit, 1)), window_(window), max_keys_(std::max<size_t>(max_keys, 1)) {}

bool RecentFailures::prune(std::unordered_map<std::string, std::vector<Time>>::iterator it, Time now) {
    std::vector<Time>& times = it->second;
    times.erase(times.begin(), std::find_if(times.begin(), times.end(), [&](Time t) { return now - t < window_; }));
    if (!times.empty()) return true;
    times_.erase(it);
    return false;
}

void RecentFailures::make_room(Time now) {
    for (auto it = times_.begin(); it != times_.end();) {
        auto next = std::next(it);
        prune(it, now);
        it = next;
    }
    if (times_.size() < max_keys_) return;
    // Every key is still live: the one that failed longest ago goes, so a flood of new keys
    // cannot grow the table.
    auto stalest = std::min_element(times_.begin(), times_.end(),
                                    [](const auto& a, const auto& b) { return a.second.back() < b.second.back(); });
    times_.erase(stalest);
}

size_t RecentFailures::live(const std::string& key, Time now) {
    auto it = times_.find(key);
    if (it == times_.end() || !prune(it, now)) return 0;
    return it->second.size();
}

bool RecentFailures::attempt(const std::string& key, bool failed) {
    std::lock_guard lock(mu_);
    const Time now = clock().steady_now();
    const size_t count = live(key, now);
    if (count >= limit_) return false;
    if (!failed) return true;
    if (count == 0 && times_.size() >= max_keys_) make_room(now);
    times_[key].push_back(now);
    return true;
}

bool RecentFailures::exhausted(const std::string& key) {
    std::lock_guard lock(mu_);
    return live(key, clock().steady_now()) >= limit_;
}

size_t RecentFailures::keys() const {
    std::lock_guard lock(mu_);
    return times_.size();
}

}  // namespace kestrelink
