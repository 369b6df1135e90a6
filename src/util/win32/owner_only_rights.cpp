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
        if (user.empty()) {
            SetLastError(ERROR_NO_TOKEN);
            return nullptr;
        }
        // An administrator's file is Administrators', as the program's own folders are: the
        // service (SYSTEM) takes a file an administrator's command made as its own, and the
        // other way round, where an entry for one administrator's account would count as someone
        // else's right to change it (util/win32/changing_rights.h).
        const std::wstring sddl = token_is_administrator()
                                      ? std::wstring(L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)")
                                      : L"O:" + user + L"D:P(A;;FA;;;" + user + L")(A;;FA;;;SY)(A;;FA;;;BA)";
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
            return nullptr;
        return LocalMemory<void>(sd);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

}  // namespace kestrelink
