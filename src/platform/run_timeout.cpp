/*
 * Builds, but does not throw, the error for a child's time-out; 1500 ms reads as 1.5.
 */
#include "platform/run_timeout.h"

#include <fmt/format.h>

namespace kestrelink::platform {

TimeoutError run_timeout(const std::string& program, std::chrono::nanoseconds limit) {
    return TimeoutError(
        fmt::format("«{}» не завершился за {:g} с", program, std::chrono::duration<double>(limit).count()));
}

}  // namespace kestrelink::platform
