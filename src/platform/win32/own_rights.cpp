#include "platform/win32/own_rights.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <vector>

#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

constexpr const wchar_t* TRUSTED_INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buf[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buf;
    return CreateWellKnownSid(type, nullptr, buf, &size) && EqualSid(sid, buf);
}

bool trusted(PSID sid, PSID self) {
    if (sid == nullptr || !IsValidSid(sid)) return false;
    if (well_known(sid, WinLocalSystemSid) || well_known(sid, WinBuiltinAdministratorsSid)) return true;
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
        if (well_known(sid, WinBuiltinUsersSid) || well_known(sid, WinAuthenticatedUserSid) ||
            well_known(sid, WinWorldSid))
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
    std::wstring self = L"OW";
    wchar_t* text = nullptr;
    if (token_user() != nullptr && ConvertSidToStringSidW(token_user(), &text)) {
        const LocalMemory<wchar_t> hold(text);
        self = text;
    }
    return own_sddl(folder, token_is_administrator(), self);
}

PSID token_user() noexcept {
    static const Lasting<std::vector<BYTE>> user([] {
        std::vector<BYTE> out;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
        const WinHandle hold(token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buf(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return out;
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
        out.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
        return out;
    }());
    const std::vector<BYTE>& sid = user.get();
    return sid.empty() ? nullptr : const_cast<BYTE*>(sid.data());
}

bool token_is_administrator() noexcept {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
    BOOL member = FALSE;
    return CheckTokenMembership(nullptr, sid, &member) && member;
}

}  // namespace kestrelink::platform
