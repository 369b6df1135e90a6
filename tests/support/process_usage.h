#pragma once
// What another process of the test has taken so far, from its /proc entry: memory and
// processor time.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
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

// The processor time all threads of a process have used so far (user and system); zero once
// it is gone. Unlike a wall-clock wait, it does not grow while a busy machine keeps the process
// waiting for a core.
inline std::chrono::milliseconds processor_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks: the fields counted here start after its ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip;
    uint64_t user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / static_cast<uint64_t>(sysconf(_SC_CLK_TCK)));
}

}  // namespace kestrelink::test
