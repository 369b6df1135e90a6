#include "platform/system_error.h"

#include "platform/win32/system_message.h"

namespace kestrelink::platform {

std::string system_error_text(int code) {
    std::string text = system_message(static_cast<uint32_t>(code));
    return text.empty() ? "Unknown error " + std::to_string(code) : text;
}

}  // namespace kestrelink::platform
