#pragma once
// This computer's adapters as adapters() gives them, read again at most once per `keep`
// (nominal, through the program's clock). The panel's page and the status show them on every
// request, and reading the system's tables and judging each adapter cost more than the rest of
// such a reply; an adapter that comes or goes shows within those few seconds.
//
// Use:
//     AdapterCache cache;                       // keeps a list 5 s
//     auto list = cache.adapters();             // shared, never changed in place
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "net/adapters.h"

namespace kestrelink {

class AdapterCache {
public:
    static constexpr std::chrono::seconds KEEP{5};

    explicit AdapterCache(std::chrono::nanoseconds keep = KEEP);
    AdapterCache(const AdapterCache&) = delete;
    AdapterCache& operator=(const AdapterCache&) = delete;

    // The list read within the last `keep`, or a fresh one. Throws nothing adapters() does not.
    std::shared_ptr<const std::vector<AdapterEntry>> adapters();

private:
    const std::chrono::nanoseconds keep_;
    // Held while the system is read, so callers that find the list stale at once read it once.
    std::mutex mu_;
    std::shared_ptr<const std::vector<AdapterEntry>> list_;
    std::chrono::steady_clock::time_point read_at_;
};

}  // namespace kestrelink
