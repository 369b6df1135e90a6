#include "net/scan_state.h"

#include "net/scan.h"

namespace kestrelink {

bool ScanState::add_found(const std::string& ip, Json record, bool direct) {
    std::lock_guard hold(mu);
    if (found_ips_.size() >= MAX_SCAN_HOSTS || !found_ips_.insert(ip).second) return false;
    found_.push_back({ip, std::move(record), direct});
    return true;
}

std::vector<Found> ScanState::found_copy() const {
    std::lock_guard hold(mu);
    return found_;
}

}  // namespace kestrelink
