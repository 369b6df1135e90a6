/*
 * Answers an error number's text through windows_error_text, passing the number as unsigned.
 */
#include "platform/system_error.h"

#include "util/win32/windows_error.h"

namespace kestrelink::platform {

std::string system_error_text(int code) {
    return windows_error_text(static_cast<uint32_t>(code));
}

}  // namespace kestrelink::platform
