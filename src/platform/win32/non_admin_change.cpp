// Whether a file or folder is out of reach of everyone but the administrators, by the same rule
// as the program's own folders (own_rights.h): its owner and every entry of its DACL that allows
// a change name only the system's own accounts, the Administrators, TrustedInstaller or the
// administrator this process runs as.
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include "platform/win32/local_users.h"
#include "platform/win32/own_rights.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"

namespace kestrelink::platform {

bool WindowsLocalUsers::non_admins_may_change(const std::string& path) {
    std::wstring wide;
    if (!to_utf16(path, wide)) return true;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD rc =
        GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &raw);
    if (rc != ERROR_SUCCESS) return true;
    const LocalMemory<void> security(raw);
    // The administrator who installs owns what they unpacked; a user without those rights
    // vouches for nothing.
    return !only_administrators_change(raw, token_is_administrator() ? token_user() : nullptr);
}

}  // namespace kestrelink::platform
