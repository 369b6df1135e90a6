// Whether a file or folder is out of reach of everyone but the administrators: its owner and
// every entry of its DACL that allows a change name only the system's own accounts, the
// Administrators, TrustedInstaller or the administrator this process runs as.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <initializer_list>
#include <vector>

#include "platform/win32/local_users.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"

namespace kestrelink::platform {

namespace {

// Everything that changes a file or a folder or what it holds, or who may do so. Reading
// attributes and writing them (times, the read-only mark) change nothing that runs.
constexpr ACCESS_MASK CHANGES = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD | DELETE |
                                WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// NT SERVICE\TrustedInstaller, which owns the system's own files.
constexpr const wchar_t* TRUSTED_INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool is_well_known(PSID sid, std::initializer_list<WELL_KNOWN_SID_TYPE> types) {
    for (const WELL_KNOWN_SID_TYPE type : types)
        if (IsWellKnownSid(sid, type)) return true;
    return false;
}

class TrustedAccounts {
public:
    TrustedAccounts() {
        PSID sid = nullptr;
        if (ConvertStringSidToSidW(TRUSTED_INSTALLER, &sid)) installer_.reset(sid);
        HANDLE raw = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return;
        const WinHandle token(raw);
        alignas(SID) unsigned char admins[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof admins;
        BOOL member = FALSE;
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) ||
            !CheckTokenMembership(nullptr, admins, &member) || !member)
            return;
        size = 0;
        GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
        self_.resize(size);
        if (size == 0 || !GetTokenInformation(token.get(), TokenUser, self_.data(), size, &size)) self_.clear();
    }

    // CREATOR OWNER and CREATOR GROUP stand for whoever makes something below and allow nobody
    // on the object itself; OWNER RIGHTS is the owner, judged on its own.
    bool trusted(PSID sid) const {
        if (is_well_known(sid, {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerSid, WinCreatorGroupSid,
                                WinCreatorOwnerRightsSid}))
            return true;
        if (installer_ && EqualSid(sid, installer_.get())) return true;
        return !self_.empty() && EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(self_.data())->User.Sid);
    }

private:
    LocalMemory<void> installer_;
    std::vector<char> self_;  // TOKEN_USER of this process when it is an administrator
};

}  // namespace

bool WindowsLocalUsers::non_admins_may_change(const std::string& path) {
    std::wstring wide;
    if (!to_utf16(path, wide)) return true;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD rc =
        GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &raw);
    if (rc != ERROR_SUCCESS) return true;
    const LocalMemory<void> security(raw);
    const TrustedAccounts accounts;
    // No DACL at all lets everyone do everything.
    if (!owner || !accounts.trusted(owner) || !dacl) return true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) return true;
        const auto* head = static_cast<const ACE_HEADER*>(entry);
        // An entry only handed down to what is made below says nothing of the object itself.
        if (head->AceFlags & INHERIT_ONLY_ACE) continue;
        if (head->AceType == ACCESS_DENIED_ACE_TYPE || head->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            head->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE || head->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE)
            continue;
        // Every other kind that allows is taken at its widest; only the common one names its SID
        // where this reads it.
        if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (!(allowed->Mask & CHANGES)) continue;
        if (!accounts.trusted(const_cast<DWORD*>(&allowed->SidStart))) return true;
    }
    return false;
}

}  // namespace kestrelink::platform
