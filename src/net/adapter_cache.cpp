/*
 * Hands out one shared list until it is `keep` old, then swaps in a new one; a caller still
 * holding the old list keeps it.
 */
#include "net/adapter_cache.h"

#include "util/clock.h"

namespace kestrelink {

AdapterCache::AdapterCache(std::chrono::nanoseconds keep) : keep_(keep) {}

std::shared_ptr<const std::vector<AdapterEntry>> AdapterCache::adapters() {
    std::lock_guard hold(mu_);
    const auto now = clock().steady_now();
    if (!list_ || now - read_at_ >= clock().scaled(keep_)) {
        list_ = std::make_shared<const std::vector<AdapterEntry>>(kestrelink::adapters());
        read_at_ = now;
    }
    return list_;
}

}  // namespace kestrelink
