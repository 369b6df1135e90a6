/*
 * Checks who can read through a descriptor's DACL, and builds the SDDL text that sets such rights.
 * The two halves agree: the 0x1200a9 granted to Users includes FILE_READ_DATA, which the check
 * looks for. No state is kept between calls.
 */
#include "platform/win32/own_rights.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include "util/win32/changing_rights.h"

namespace kestrelink::platform {

bool all_users_may_read(PSECURITY_DESCRIPTOR sd) noexcept {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return false;
    // A null DACL grants everything, but an empty one grants nothing: with AceCount 0 the loop
    // never runs and the answer is false.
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
        if ((as_file_rights(entry->Mask) & FILE_READ_DATA) == 0) continue;
        // A denial settles the answer whoever it names and wherever it stands, even after an entry
        // that allowed Users.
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

// A file for the non-administrator S-1-5-21-7 gets
// D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;S-1-5-21-7)(A;;0x1200a9;;;BU); a folder has OICI in each
// entry.
std::wstring own_sddl(bool folder, bool administrator, const std::wstring& self_sid, bool users_read) {
    const std::wstring down = folder ? L"OICI" : L"";
    std::wstring sddl = administrator ? L"O:BAD:P" : L"D:P";
    sddl += L"(A;" + down + L";FA;;;SY)(A;" + down + L";FA;;;BA)";
    if (!administrator) sddl += L"(A;" + down + L";FA;;;" + self_sid + L")";
    // Read, list and traverse: the window reads config.json and opens the folder.
    if (users_read) sddl += L"(A;" + down + L";0x1200a9;;;BU)";
    return sddl;
}

std::wstring own_sddl_here(bool folder, bool users_read) {
    const std::wstring self = token_user_text();
    // Without a user SID the entry would name nobody, so OW (owner rights) takes its place;
    // administrators' text uses neither.
    return own_sddl(folder, token_is_administrator(), self.empty() ? L"OW" : self, users_read);
}

}  // namespace kestrelink::platform
