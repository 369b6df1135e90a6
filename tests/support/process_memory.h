#pragma once
// How much memory another process of the test has taken, from its /proc entry.
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace kestrelink::test {

// The peak resident set of a process so far (VmHWM), in bytes; 0 once it is gone.
inline uint64_t peak_resident(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

}  // namespace kestrelink::test
