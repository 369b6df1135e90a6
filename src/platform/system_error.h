#pragma once
// Texts of system error numbers.
#include <string>
#include <string_view>

#include "util/errors.h"

namespace kestrelink::platform {

// The system's message for an error number, without surrounding white space.
std::string system_error_text(int code);

// The error of a failed system call: "[Errno N] text", followed by ": 'subject'" when a
// subject (a program, a file) is named.
OsError os_error(int code, std::string_view subject = {});

}  // namespace kestrelink::platform
