#pragma once
// The Windows form of the program's own rights (platform/ownership.h), as plain functions over
// security descriptors, so that the rule is tested apart from any file system.
#include <windows.h>

#include <string>

#include "util/win32/changing_rights.h"
#include "util/win32/process_token.h"
#include "util/win32/win_handle.h"

namespace kestrelink::platform {

// CHANGING, REPLACING, only_administrators_may and only_administrators_change: util/win32/changing_rights.h.

// Whether everyone may read the data of an object with `sd` who may read the program's own files
// (Users read, own_sddl): an entry of its DACL that applies to the object itself allows Users,
// Authenticated Users or Everyone to read its data, and no entry denies reading it to anyone;
// generic rights read as a file's. A missing (null) DACL allows everyone everything.
bool all_users_may_read(PSECURITY_DESCRIPTOR sd) noexcept;

// The SDDL text of the program's own rights for a folder (`folder`, handed down to what is made
// inside) or a file: owner Administrators when `administrator`, else left to the token (its
// user), whose SID `self_sid` (text form) then gets full control beside SYSTEM and Administrators;
// Users read unless `users_read` is false (nobody else may open it then). Protected: nothing is
// inherited from above.
std::wstring own_sddl(bool folder, bool administrator, const std::wstring& self_sid, bool users_read = true);

// own_sddl for this process: administrator or not, with its token's user.
std::wstring own_sddl_here(bool folder, bool users_read = true);

}  // namespace kestrelink::platform
