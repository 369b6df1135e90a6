#pragma once
// What one scan shares between its calling thread, its receiver and its panel reads: the
// computers found, the entries read, and the one lock over both. Held in a shared_ptr by each of
// them, so a panel read that outlives the scan's wait for it still finds everything it touches.
// Nothing here throws but for memory.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/constants.h"
#include "net/scan_budget.h"
#include "util/clock.h"
#include "util/json.h"

namespace kestrelink {

// Most addresses one scan probes; also most computers it reads.
inline constexpr size_t MAX_SCAN_HOSTS = 8192;

// A computer to read: the first reply from its address, or the direct record of a typed address
// that did not answer.
struct Found {
    std::string ip;
    Json record;
    bool direct = false;
};

// One panel read: queued, then started (its wait counts from there), then done.
struct PanelRead {
    Found from;
    bool started = false;
    bool done = false;
    std::chrono::steady_clock::time_point start;
};

struct ScanState {
    // Set before the receiver starts, read-only afterwards.
    std::set<std::string> own;
    int default_panel = PANEL_PORT;

    // What the records, answers and entries of this scan may take; charged by whoever keeps
    // something, and never given back for what stays until the scan's end.
    ScanBudget budget;

    Event stop;           // the receiver is to end
    Event receiver_done;  // it has

    // Records the first record of an address, up to MAX_SCAN_HOSTS addresses: forged replies from
    // ever new addresses must not grow the scan without bound. The record is charged to the
    // budget first (a direct record, a few bytes of our own, even past it). False when not
    // recorded: a record seen before, one too many, or one the budget cannot take.
    bool add_found(const std::string& ip, Json record, bool direct);
    // In the order of their first record.
    std::vector<Found> found_copy() const;

    // Guards what follows, and the found list.
    mutable std::mutex mu;
    std::condition_variable changed;  // a panel read started or ended, or a reader left
    std::vector<PanelRead> reads;     // fixed once the readers run
    size_t next_read = 0;             // the first one still queued
    size_t readers = 0;               // reader threads still running
    std::vector<Json> servers;        // in the order the reads ended

private:
    std::vector<Found> found_;
    std::unordered_set<std::string> found_ips_;
};

}  // namespace kestrelink
