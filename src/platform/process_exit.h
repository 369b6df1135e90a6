#pragma once
// How the service process ends for an update; tests install their own function to observe it.
#include <functional>

namespace kestrelink::platform {

using ExitFn = std::function<void(int code)>;
void set_exit_function(ExitFn fn);  // empty: the real exit

// Ends the process at once with `code`: nothing is flushed, no destructor or exit handler
// runs. With a test function installed, that function is called and the calling thread then
// stays parked for good, as if the process had ended under it, so the caller never resumes.
[[noreturn]] void exit_process(int code);

}  // namespace kestrelink::platform
