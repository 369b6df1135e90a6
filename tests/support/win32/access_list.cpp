/*
 * Reads a path's DACL from Windows and turns it into UTF-8 text, returning a fixed marker if
 * either step fails.
 */
#include "support/win32/access_list.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include "util/win32/win_handle.h"

namespace kestrelink::test {

std::string access_list(const std::filesystem::path& p) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                              &sd) != ERROR_SUCCESS)
        return "<unreadable>";
    // The caller has to free the descriptor; holding it here covers both returns below.
    const LocalMemory<void> hold_sd(sd);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr))
        return "<no text>";
    const LocalMemory<wchar_t> hold_text(text);
    // Going through path turns UTF-16 into UTF-8, whose char8_t units are then copied into a plain
    // string.
    const std::u8string utf8 = std::filesystem::path(text).u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace kestrelink::test
