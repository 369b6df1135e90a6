#pragma once
// Administrator rights: whether this process holds them, and a program started with them after
// the system has asked the user (on Windows the UAC prompt, ShellExecuteEx with "runas", then a
// wait on the new process; on Linux the program is simply run: there is no prompt to show). And
// the kind of token this process runs with, for what a split UAC logon hides from the other half.
//
//   const ElevatedRun r = elevation().run_as_admin(exe, "\"--add-printer\" \"C:\\t\\in.json\"", 15min);
//   if (!r.started) ...  // declined, or the program could not be started: no process exists
//
// No call throws.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrelink::platform {

// TOKEN_ELEVATION_TYPE values: a token that is not split (UAC off, or an account it does not
// split), the full half of a split logon (started with "Run as administrator"), the limited half.
inline constexpr uint32_t TOKEN_ELEVATION_DEFAULT = 1;
inline constexpr uint32_t TOKEN_ELEVATION_FULL = 2;
inline constexpr uint32_t TOKEN_ELEVATION_LIMITED = 3;

// The exit code a process reads as while it still runs (Windows' STILL_ACTIVE, a macro there).
inline constexpr uint32_t kStillActive = 259;

struct ElevatedRun {
    bool started = false;
    // Its exit code, kStillActive when the wait ran out first (the process goes on running,
    // unobserved); nullopt when the code could not be read.
    std::optional<uint32_t> code;
};

class Elevation {
public:
    virtual ~Elevation() = default;
    // An error of the system while asking counts as "no".
    virtual bool is_admin() = 0;
    // Starts `exe` with the command-line text `parameters` (split by the rules of the Windows C
    // run time; windows_quoted builds it) and waits at most `timeout` (scaled by the program's
    // clock) for it. On Windows `exe` is a full path ("C:\..."): the shell would look for any
    // other name in the current folder first, so such a name is no start.
    virtual ElevatedRun run_as_admin(const std::string& exe, const std::string& parameters,
                                     std::chrono::milliseconds timeout) = 0;
    // The elevation type of this process's token; nullopt when the token cannot be opened or
    // asked.
    virtual std::optional<uint32_t> token_elevation_type() = 0;
};

Elevation& elevation();
void set_elevation(Elevation* e);  // nullptr: the platform's own again
Elevation& native_elevation();

}  // namespace kestrelink::platform
