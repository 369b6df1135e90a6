/*
 * Keeps the list of found computers and its set of addresses in step under one lock.
 */
#include "net/scan_state.h"

namespace kestrelink {

bool ScanState::add_found(const std::string& ip, Json record, bool direct) {
    const size_t cost = json_cost(record) + ip.size();
    std::lock_guard hold(mu);
    if (found_ips_.size() >= MAX_SCAN_HOSTS || found_ips_.count(ip)) return false;
    // Charged only after both checks above, so a repeated address costs the budget nothing.
    if (direct)
        budget.force(cost);
    else if (!budget.take(cost))
        return false;
    found_ips_.insert(ip);
    found_.push_back({ip, std::move(record), direct});
    return true;
}

std::vector<Found> ScanState::found_copy() const {
    std::lock_guard hold(mu);
    return found_;
}

}  // namespace kestrelink
