#pragma once
// Texts of system error numbers. A failed call becomes an OsError through os_error
// (util/errors.h); this text serves the messages that show the number their own way.
#include <string>

#include "util/errors.h"

namespace kestrelink::platform {

// The system's message for an error number, without surrounding white space.
std::string system_error_text(int code);

}  // namespace kestrelink::platform
