/*
 * Builds an OsError from a Windows error number, under a category that fetches the system's text
 * when asked.
 */
#include "platform/win32/windows_error.h"

#include <string>
#include <system_error>

#include "platform/system_error.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

class WindowsErrors : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }
    std::string message(int code) const override { return system_error_text(code); }
};

// Error codes point at their category and compare it by address, so all share this one instance.
const std::error_category& windows_errors() {
    static Lasting<WindowsErrors> category;
    return category.get();
}

}  // namespace

OsError windows_error(unsigned long code, std::string_view subject) {
    return os_error(std::error_code(static_cast<int>(code), windows_errors()), subject);
}

}  // namespace kestrelink::platform
