#pragma once
// A failed Windows call as an OsError that keeps the Windows error number (ERROR_…), with the
// system's text for it. For the calls whose callers show the error rather than test it; where a
// caller tests the number as an errno value, errno_of (util/win32/wide.h) maps it first.
#include <string_view>

#include "util/errors.h"

namespace kestrelink::platform {

OsError windows_error(unsigned long code, std::string_view subject = {});

}  // namespace kestrelink::platform
