#pragma once
// Whether processes a test started are still there. A zombie counts as gone: in a container the
// first process may never reap the orphans a killed child leaves.
//
// Windows hands a process's number to a new process as soon as it is gone; `started` (as a
// stand-in recorded it, StandInTools::Call) then names the one meant, and a later process with
// the same number is not it. 0: whichever process has the number. Linux hands numbers out in a
// cycle and needs no more than the number.
#include <sys/types.h>

#include <cstdint>

namespace kestrelink::test {

bool running(pid_t pid, uint64_t started = 0);
// Whether any process of the group still runs.
bool group_running(pid_t pgid, uint64_t started = 0);

}  // namespace kestrelink::test
