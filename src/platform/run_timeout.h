#pragma once
// The one text of a child that ran past its time, the same on every platform.
#include <chrono>
#include <string>

#include "util/errors.h"

namespace kestrelink::platform {

// "«<program>» не завершился за <limit> с", the nominal limit in seconds as the caller gave it.
TimeoutError run_timeout(const std::string& program, std::chrono::nanoseconds limit);

}  // namespace kestrelink::platform
