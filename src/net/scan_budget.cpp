/*
 * Counts bytes against a shared limit and allocates nothing itself.
 */
#include "net/scan_budget.h"

#include <algorithm>

namespace kestrelink {

bool ScanBudget::take(size_t bytes) {
    std::lock_guard hold(mu_);
    // After force(), held_ may exceed total_; the min keeps this unsigned subtraction from
    // wrapping.
    if (bytes > total_ - std::min(held_, total_)) return false;
    held_ += bytes;
    return true;
}

void ScanBudget::force(size_t bytes) {
    std::lock_guard hold(mu_);
    held_ += bytes;
}

void ScanBudget::give_back(size_t bytes) {
    std::lock_guard hold(mu_);
    held_ -= std::min(bytes, held_);
}

bool BudgetShare::cover(size_t bytes) {
    if (bytes <= held_) return true;
    // Growing from 64 to 100 takes only 36; refusal leaves held_ unchanged.
    if (!budget_.take(bytes - held_)) return false;
    held_ = bytes;
    return true;
}

}  // namespace kestrelink
