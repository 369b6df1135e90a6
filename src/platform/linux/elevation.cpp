/*
 * Tells whether the process has root's effective user ID, and runs a program as a child process,
 * waiting a limited time for its exit code.
 */
#include "platform/elevation.h"

#include <unistd.h>

#include <vector>

#include "platform/linux/processes.h"
#include "platform/processes.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

class LinuxElevation : public Elevation {
public:
    bool is_admin() override { return ::geteuid() == 0; }

    ElevatedRun run_as_admin(const std::string& exe, const std::string& parameters,
                             std::chrono::milliseconds timeout) override {
        std::vector<std::string> argv = windows_argv(parameters);
        // The parameters are split apart from the program, so exe goes in front as the first
        // argument.
        argv.insert(argv.begin(), exe);
        ElevatedRun run;
        pid_t pid = -1;
        try {
            pid = start_child(argv);
        } catch (...) {
            return run;
        }
        // Set before the wait, so that a wait that throws still reports a child that exists; a
        // failed start returns earlier.
        run.started = true;
        try {
            // A wait that ends without an exit code gives kStillActive.
            run.code = wait_for_at_most(pid, timeout).value_or(kStillActive);
        } catch (...) {
            // The child exists, but what it ended with cannot be told.
        }
        return run;
    }

    // No logon here is split in two.
    std::optional<uint32_t> token_elevation_type() override { return TOKEN_ELEVATION_DEFAULT; }
};

}  // namespace

Elevation& native_elevation() {
    static Lasting<LinuxElevation> e;
    return e.get();
}

}  // namespace kestrelink::platform
