#include "folders/stop_all.h"

namespace kestrelink {

// Stand-in until the shared-folders subsystem exists: there are no shares, accounts or rules of
// ours to take down yet, so there is nothing to run. The folders subsystem replaces this file.
int stop_all(Config& /*cfg*/, bool /*purge*/) {
    return 0;
}

}  // namespace kestrelink
