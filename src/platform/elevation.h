#pragma once
// Administrator rights: whether this process holds them, and a program started with them after
// the system has asked the user (on Windows the UAC prompt, ShellExecuteEx with "runas", then a
// wait on the new process). Here the program is simply run: there is no prompt to show.
//
//   const ElevatedRun r = elevation().run_as_admin(exe, "\"--add-printer\" \"C:\\t\\in.json\"", 15min);
//   if (!r.started) ...  // declined, or the program could not be started: no process exists
//
// Neither call throws.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrelink::platform {

// The exit code a process reads as while it still runs.
inline constexpr uint32_t STILL_ACTIVE = 259;

struct ElevatedRun {
    bool started = false;
    // Its exit code, STILL_ACTIVE when the wait ran out first (the process goes on running,
    // unobserved); nullopt when the code could not be read.
    std::optional<uint32_t> code;
};

class Elevation {
public:
    virtual ~Elevation() = default;
    // An error of the system while asking counts as "no".
    virtual bool is_admin() = 0;
    // Starts `exe` with the command-line text `parameters` (split by the rules of the Windows C
    // run time) and waits at most `timeout` for it.
    virtual ElevatedRun run_as_admin(const std::string& exe, const std::string& parameters,
                                     std::chrono::milliseconds timeout) = 0;
};

Elevation& elevation();
void set_elevation(Elevation* e);  // nullptr: the platform's own again
Elevation& native_elevation();

}  // namespace kestrelink::platform
