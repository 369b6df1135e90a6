#pragma once
// The Windows form of the program's own rights (platform/ownership.h), as plain functions over
// security descriptors, so that the rule is tested apart from any file system.
#include <windows.h>

#include <string>

#include "util/win32/win_handle.h"

namespace kestrelink::platform {

// Whether only the administrators may change an object with `sd`: its owner is SYSTEM,
// Administrators, TrustedInstaller or `self` (the user of this process's token; may be null),
// and no entry of its DACL that applies to the object itself allows anyone else to write,
// append, delete, or change attributes, rights or owner. A missing (null) DACL allows everyone
// everything.
bool only_administrators_change(PSECURITY_DESCRIPTOR sd, PSID self) noexcept;

// The SDDL text of the program's own rights for a folder (`folder`, handed down to what is made
// inside) or a file: owner Administrators when `administrator`, else left to the token (its
// user), whose SID `self_sid` (text form) then gets full control beside SYSTEM and Administrators;
// Users read. Protected: nothing is inherited from above.
std::wstring own_sddl(bool folder, bool administrator, const std::wstring& self_sid);

// own_sddl for this process: administrator or not, with its token's user.
std::wstring own_sddl_here(bool folder);

// The user of this process's token, as a SID that lives as long as the process.
PSID token_user() noexcept;

// Whether Administrators is a group in force in this process's token.
bool token_is_administrator() noexcept;

}  // namespace kestrelink::platform
