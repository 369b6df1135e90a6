/*
 * Builds the security descriptors for new files by writing them as SDDL text and letting Windows
 * turn that text into a self-relative descriptor. The user's SID comes as text from
 * process_token.cpp, and the administrator check there decides whether the roles-only form or the
 * owner-only form is made.
 */
#include "util/win32/owner_only_rights.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <string>

#include "util/win32/process_token.h"

namespace kestrelink {

LocalMemory<void> owner_only_descriptor() noexcept {
    try {
        const std::wstring user = token_user_text();
        // The token read is cached, so a later call can find no user without a fresh Windows
        // error; one is set here for the caller.
        if (user.empty()) {
            SetLastError(ERROR_NO_TOKEN);
            return nullptr;
        }
        // For a user S-1-5-21-1-2-3-1001 this gives O:S-1-5-21-1-2-3-1001, then D:P and three
        // entries that each allow FA (full file access).
        const std::wstring sddl = L"O:" + user + L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
            return nullptr;
        // The conversion allocates with LocalAlloc, so the result is owned by LocalMemory.
        return LocalMemory<void>(sd);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LocalMemory<void> roles_only_descriptor() noexcept {
    // Windows refuses an owner the token may not assign, so Administrators is named as owner only
    // when that group is enabled.
    if (!token_is_administrator()) return owner_only_descriptor();
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &sd,
                                                              nullptr))
        return nullptr;
    return LocalMemory<void>(sd);
}

}  // namespace kestrelink
