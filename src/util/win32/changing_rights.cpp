/*
 * Judges a security descriptor in two passes, first its owner and then its DACL entry by entry,
 * and answers false at the first failed call or unacceptable holder. Both passes put SIDs to the
 * same test, and access masks are mapped to file rights before they are compared.
 */
#include "util/win32/changing_rights.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include "util/win32/process_token.h"
#include "util/win32/win_handle.h"

namespace kestrelink {

namespace {

constexpr const wchar_t* TRUSTED_INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

bool trusted(PSID sid, PSID self) {
    if (sid == nullptr || !IsValidSid(sid)) return false;
    if (is_well_known_sid(sid, WinLocalSystemSid) || is_well_known_sid(sid, WinBuiltinAdministratorsSid)) return true;
    if (self != nullptr && EqualSid(sid, self)) return true;
    PSID installer = nullptr;
    // The system allocates the converted SID, so hold must take it before the comparison returns;
    // a failed conversion counts as no match.
    if (!ConvertStringSidToSidW(TRUSTED_INSTALLER, &installer)) return false;
    const LocalMemory<void> hold(installer);
    return EqualSid(sid, installer);
}

}  // namespace

bool only_administrators_may(PSECURITY_DESCRIPTOR sd, PSID self, ACCESS_MASK rights) noexcept {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !trusted(owner, self)) return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    // An empty DACL is not a null one: it grants nothing, so the loop below never runs and the
    // owner alone decides.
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
        // GENERIC_WRITE maps to 0x120116, which shares FILE_WRITE_DATA (0x2) with CHANGING but no
        // bit with REPLACING, so the same entry for a stranger fails the first check and passes
        // the second.
        if ((as_file_rights(allowed->Mask) & rights) == 0) continue;
        if (head->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        if (!trusted(const_cast<DWORD*>(&allowed->SidStart), self)) return false;
    }
    return true;
}

bool only_administrators_change(PSECURITY_DESCRIPTOR sd, PSID self) noexcept {
    return only_administrators_may(sd, self, CHANGING);
}

ACCESS_MASK as_file_rights(ACCESS_MASK mask) noexcept {
    GENERIC_MAPPING file{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // Works on the by-value copy, replacing generic bits and keeping specific ones.
    MapGenericMask(&mask, &file);
    return mask;
}

}  // namespace kestrelink
