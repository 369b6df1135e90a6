#pragma once
// Failed attempts per key (a peer address) within a sliding time window, so a guesser can be
// refused after a few tries while everybody else goes on. Memory is bounded: at most `max_keys`
// keys of at most `limit` times each; expired times go at every look at their key. A full table
// never lifts a block: it first drops every expired key, then the key not yet refused whose last
// failure is oldest; when every key held is refused, a key it does not hold is refused as well
// (right or wrong, so a guesser with many addresses learns nothing) until a key expires. Times
// come from the clock seam's steady time, so tests move past a window. Thread-safe.
//
// Use:
//     RecentFailures wrong(10, std::chrono::minutes(15), 4096);
//     const bool ok = right(answer);
//     if (!wrong.attempt(peer, !ok)) refuse();  // until the oldest of its failures expires
//     else if (!ok) deny();
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrelink {

class RecentFailures {
public:
    RecentFailures(size_t limit, std::chrono::nanoseconds window, size_t max_keys);
    RecentFailures(const RecentFailures&) = delete;
    RecentFailures& operator=(const RecentFailures&) = delete;

    // One attempt of `key`, judged and counted in one step, so attempts that run side by side
    // cannot pass the limit together: false when the key already has `limit` failures within
    // the window (the attempt then counts for nothing), else true, and a `failed` one is counted.
    bool attempt(const std::string& key, bool failed);
    // `key` has `limit` failures within the window, or is new to a table full of such keys.
    bool exhausted(const std::string& key);
    // How many keys are held (for tests of the bound).
    size_t keys() const;

private:
    using Time = std::chrono::steady_clock::time_point;
    // The failures of `key` within the window, its expired ones dropped (and the key with them
    // when none is left). Under mu_.
    size_t live(const std::string& key, Time now);
    // Drops the expired times of `it`'s key; false (and the key erased) when none is left.
    bool prune(std::unordered_map<std::string, std::vector<Time>>::iterator it, Time now);
    // Whether a key that holds no failure may be judged: the table has room for it, after
    // dropping the expired keys and, when `evict`, the oldest key that is not refused. Under mu_.
    bool room_for_new(Time now, bool evict);

    const size_t limit_;
    const std::chrono::nanoseconds window_;
    const size_t max_keys_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::vector<Time>> times_;  // oldest first
};

}  // namespace kestrelink
