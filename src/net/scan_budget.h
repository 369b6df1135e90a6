#pragma once
// The memory one scan may hold of what other computers send: the discovery replies it keeps,
// the panel answers while they are read, and the entries made of them. Everything is charged
// before it is kept, so however many computers answer and whatever they send, the scan holds at
// most SCAN_BUDGET of it (and the small error entries that stand for what did not fit).
//
//     ScanBudget budget;
//     BudgetShare body(budget);
//     if (!body.cover(body_capacity)) ...;   // past the budget: that computer's error entry
//     // body goes out of scope: its bytes are given back
//
// Thread-safe; nothing here throws.
#include <cstddef>
#include <mutex>

namespace kestrelink {

// All a scan holds at once. 8192 computers may answer, so most of them can only ever be small:
// the budget is first come, first served, and what does not fit becomes an error entry.
inline constexpr size_t SCAN_BUDGET = 48 * 1024 * 1024;

class ScanBudget {
public:
    explicit ScanBudget(size_t total = SCAN_BUDGET) : total_(total) {}
    ScanBudget(const ScanBudget&) = delete;
    ScanBudget& operator=(const ScanBudget&) = delete;

    // Takes `bytes` when they fit beside what is held; false, taking nothing, when not.
    bool take(size_t bytes);
    // Takes `bytes` even past the total: only for the few bytes of an entry that must exist.
    void force(size_t bytes);
    void give_back(size_t bytes);

private:
    const size_t total_;
    std::mutex mu_;
    size_t held_ = 0;
};

// A charge of one owner (one answer's body while it is read), given back when the share goes.
class BudgetShare {
public:
    explicit BudgetShare(ScanBudget& budget) : budget_(budget) {}
    ~BudgetShare() { budget_.give_back(held_); }
    BudgetShare(const BudgetShare&) = delete;
    BudgetShare& operator=(const BudgetShare&) = delete;

    // Grows the share to at least `bytes`; false when the budget cannot give the rest.
    bool cover(size_t bytes);

private:
    ScanBudget& budget_;
    size_t held_ = 0;
};

}  // namespace kestrelink
