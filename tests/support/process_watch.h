#pragma once
// Whether processes a test started are still there. A zombie counts as gone: in a container the
// first process may never reap the orphans a killed child leaves.
#include <sys/types.h>

namespace kestrelink::test {

bool running(pid_t pid);
// Whether any process of the group still runs.
bool group_running(pid_t pgid);

}  // namespace kestrelink::test
