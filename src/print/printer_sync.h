#pragma once
// New printers into the service settings: the one place where the printer list of the spooler
// meets the configuration store.
#include <vector>

#include "common/config.h"
#include "common/spooler_entry.h"

namespace kestrelink {

// Gives every printer not yet configured its RAW port, LPD queue and shared state, then
// saves. True exactly when an entry was added. Existing entries are never touched. Throws
// OsError when the save fails: no entry is added then, nothing is logged, and the next call tries
// again.
bool sync_printers(Config& config, const std::vector<SpoolerEntry>& printers);

}  // namespace kestrelink
