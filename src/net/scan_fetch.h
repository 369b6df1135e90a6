#pragma once
// The HTTP phase of a scan: GET /api/printers from every computer found, at most
// MAX_PANEL_READS at a time, and the ServerEntry each read gives.
//
//     std::vector<Json> servers = read_panels(state, state->found_copy());
//
// A read that fails gives the error entry for a computer that answered the probe and nothing
// for a direct record; a panel port that is no whole number, or a panel answer that is JSON but
// no object, gives nothing. An answer is charged to the scan's budget as it arrives and as it is
// read into a tree; one past its bounds below, or past what the budget has left, is a read that
// failed. Nothing here throws but for memory.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "net/scan_state.h"
#include "util/json.h"

namespace kestrelink {

// Reads running at once; the rest wait in order. Each read is a thread, and a forged flood of
// replies must not start thousands of them.
inline constexpr size_t MAX_PANEL_READS = 64;
// The longest answer read from a panel, and the most its tree may cost (json_cost); past either
// it counts as a panel that cannot be read. A real list fits with room to spare: four hundred
// printers whose names and drivers are a hundred Cyrillic letters long read to some 300 KiB
// and cost some 0.8 MiB; three thousand printers with short names, some 190 KiB and 2 MiB.
inline constexpr size_t MAX_PANEL_ANSWER = 1024 * 1024;
inline constexpr size_t MAX_ANSWER_COST = 4 * 1024 * 1024;

// The entry for one computer, or none; what it keeps stays charged to `budget`.
std::optional<Json> read_panel(const Found& found, int default_panel, ScanBudget& budget);

// Reads every computer of `found`, waits for each at most 6 s from its start, and returns the
// entries that arrived by then, in the order they arrived. Reads still running go on and add
// to `state` alone.
std::vector<Json> read_panels(const std::shared_ptr<ScanState>& state, const std::vector<Found>& found);

}  // namespace kestrelink
