#include "client/elevation.h"

#include <chrono>

#include "platform/elevation.h"
#include "platform/processes.h"

namespace kestrelink {

namespace {

// An exit code that could not be read must never pass for a success.
constexpr int64_t CODE_NOT_READ = 1;

}  // namespace

void print_test(const std::string& title) {
    // Whatever rundll32 reports (a printer that is gone) it shows itself, so its streams stay ours.
    platform::processes().start_detached({"rundll32", "printui.dll,PrintUIEntry", "/k", "/n", title},
                                         {.inherit_streams = true});
}

bool is_admin() {
    return platform::elevation().is_admin();
}

std::string elevation_parameters(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) text += ' ';
        text += platform::windows_quoted(arg);
    }
    return text;
}

int64_t run_elevated(const std::string& exe, const std::vector<std::string>& args, long long timeout_ms) {
    if (is_admin()) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), exe);
        platform::RunOptions to_the_end;
        to_the_end.capture = false;
        return platform::processes().run(argv, to_the_end).exit_code;
    }
    const platform::ElevatedRun run =
        platform::elevation().run_as_admin(exe, elevation_parameters(args), std::chrono::milliseconds(timeout_ms));
    if (!run.started) return -1;
    return run.code ? static_cast<int64_t>(*run.code) : CODE_NOT_READ;
}

}  // namespace kestrelink
