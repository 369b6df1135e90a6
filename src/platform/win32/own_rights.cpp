#include "platform/win32/own_rights.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace kestrelink::platform {

namespace {

constexpr const wchar_t* TRUSTED_INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool trusted(PSID sid, PSID self) {
    if (sid == nullptr || !IsValidSid(sid)) return false;
    if (is_well_known_sid(sid, WinLocalSystemSid) || is_well_known_sid(sid, WinBuiltinAdministratorsSid)) return true;
    if (self != nullptr && EqualSid(sid, self)) return true;
    PSID installer = nullptr;
    if (!ConvertStringSidToSidW(TRUSTED_INSTALLER, &installer)) return false;
    const LocalMemory<void> hold(installer);
    return EqualSid(sid, installer);
}

// An entry's rights with its generic ones read as a file's: GENERIC_WRITE adds and changes
// but removes nothing, GENERIC_ALL is every right.
ACCESS_MASK file_rights(ACCESS_MASK mask) {
    GENERIC_MAPPING file{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    MapGenericMask(&mask, &file);
    return mask;
}

}  // namespace

bool only_administrators_may(PSECURITY_DESCRIPTOR sd, PSID self, ACCESS_MASK rights) noexcept {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !trusted(owner, self)) return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || dacl == nullptr) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        const auto* head = static_cast<const ACE_HEADER*>(ace);
        if ((head->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        if (head->AceType == ACCESS_DENIED_ACE_TYPE || head->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            head->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE || head->AceType == SYSTEM_AUDIT_ACE_TYPE)
            continue;
        // Every kind that allows starts like ACCESS_ALLOWED_ACE; the object kinds keep their SID
        // further on, and are judged by their rights alone.
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if ((file_rights(allowed->Mask) & rights) == 0) continue;
        if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        if (!trusted(const_cast<DWORD*>(&allowed->SidStart), self)) return false;
    }
    return true;
}

bool only_administrators_change(PSECURITY_DESCRIPTOR sd, PSID self) noexcept {
    return only_administrators_may(sd, self, CHANGING);
}

bool all_users_may_read(PSECURITY_DESCRIPTOR sd) noexcept {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return false;
    if (!present || dacl == nullptr) return true;
    bool allowed_to_all = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        const auto* head = static_cast<const ACE_HEADER*>(ace);
        if ((head->AceFlags & INHERIT_ONLY_ACE) != 0 || head->AceType == SYSTEM_AUDIT_ACE_TYPE) continue;
        // Every kind that allows or denies starts like ACCESS_ALLOWED_ACE; the object kinds keep
        // their SID further on, and count here only when they deny.
        const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if ((file_rights(entry->Mask) & FILE_READ_DATA) == 0) continue;
        if (head->AceType == ACCESS_DENIED_ACE_TYPE || head->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
            head->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE)
            return false;
        if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const PSID sid = const_cast<DWORD*>(&entry->SidStart);
        if (is_well_known_sid(sid, WinBuiltinUsersSid) || is_well_known_sid(sid, WinAuthenticatedUserSid) ||
            is_well_known_sid(sid, WinWorldSid))
            allowed_to_all = true;
    }
    return allowed_to_all;
}

std::wstring own_sddl(bool folder, bool administrator, const std::wstring& self_sid) {
    const std::wstring down = folder ? L"OICI" : L"";
    std::wstring sddl = administrator ? L"O:BAD:P" : L"D:P";
    sddl += L"(A;" + down + L";FA;;;SY)(A;" + down + L";FA;;;BA)";
    if (!administrator) sddl += L"(A;" + down + L";FA;;;" + self_sid + L")";
    // Read, list and traverse: the window reads config.json and opens the folder.
    sddl += L"(A;" + down + L";0x1200a9;;;BU)";
    return sddl;
}

std::wstring own_sddl_here(bool folder) {
    const std::wstring self = token_user_text();
    return own_sddl(folder, token_is_administrator(), self.empty() ? L"OW" : self);
}

}  // namespace kestrelink::platform
