/*
 * Builds the failure texts and numbers tests expect, taking the wording from the running system,
 * so they hold in whatever language it speaks.
 */
#include "support/system_said.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "util/win32/windows_error.h"
#endif

namespace kestrelink::test {

#ifdef _WIN32
std::string said_text(const Said& s) {
    std::string text = windows_message(static_cast<DWORD>(s.windows_code));
    while (text.ends_with('.'))
        text.pop_back();
    return "[WinError " + std::to_string(s.windows_code) + "] " + text;
}

std::string full_disk_said() {
    return said_text({ERROR_DISK_FULL, ENOSPC});
}
#else
std::string said_text(const Said& s) {
    return "[Errno " + std::to_string(s.code) + "] " + std::generic_category().message(s.code);
}

std::string full_disk_said() {
    // The Windows number is 0 because the code built here reads only the errno.
    return said_text({0, ENOSPC});
}
#endif

SystemError system_number(const Said& s) {
#ifdef _WIN32
    return static_cast<SystemError>(s.windows_code);
#else
    return s.code;
#endif
}

#ifdef _WIN32
const Said READ_REFUSED = {ERROR_LOCK_VIOLATION, EACCES};
#else
const Said READ_REFUSED = {0, EIO};
#endif

// Either byte is enough: UTF-8 uses them only to begin a letter, never inside one.
bool cyrillic(const std::string& text) {
    return text.find_first_of("\xD0\xD1") != std::string::npos;
}

}  // namespace kestrelink::test
