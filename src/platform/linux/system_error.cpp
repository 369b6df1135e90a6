#include "platform/system_error.h"

#include <cstring>

#include "util/text.h"

namespace kestrelink::platform {

std::string system_error_text(int code) {
    char buf[256];
    // The GNU strerror_r may answer a static text instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return strip(text);
}

}  // namespace kestrelink::platform
