#pragma once
// What this process's token tells of who it runs as, for the judgements of who owns or may change
// a file: util's own opens (util/file_open.h) and the platform's rights (platform/win32/own_rights.h).
#include <windows.h>

#include <string>

namespace kestrelink {

// The user of this process's token, as a SID that lives as long as the process; null when the
// token cannot be read.
PSID token_user() noexcept;

// token_user as SDDL knows a SID ("S-1-5-21-…"); empty when the token cannot be read.
std::wstring token_user_text();

// Whether Administrators is a group in force in this process's token.
bool token_is_administrator() noexcept;

// Whether `sid` is the well-known SID of `type` (SYSTEM, Administrators, Users …).
bool is_well_known_sid(PSID sid, WELL_KNOWN_SID_TYPE type) noexcept;

}  // namespace kestrelink
