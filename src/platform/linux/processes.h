#pragma once
// What the Linux stand-ins of other seams need of child processes beyond the Processes seam.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrelink::platform {

// Starts argv (looked up on PATH when it has no slash) with standard input from the null device
// and this process's output and error, and answers its process id. Throws OsError when it cannot
// start; no child exists then.
pid_t start_child(const std::vector<std::string>& argv);

// Waits at most `limit` (scaled by the program's clock) for a child of start_child to end, and
// answers its exit code; nullopt when it still runs then: it is left running, and a thread of
// its own collects it when it ends. Throws OsError when the wait itself fails.
std::optional<uint32_t> wait_for_at_most(pid_t pid, std::chrono::nanoseconds limit);

}  // namespace kestrelink::platform
