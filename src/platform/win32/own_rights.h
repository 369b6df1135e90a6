#pragma once
// The Windows form of the program's own rights (platform/ownership.h), as plain functions over
// security descriptors, so that the rule is tested apart from any file system.
#include <windows.h>

#include <string>

#include "util/win32/process_token.h"
#include "util/win32/win_handle.h"

namespace kestrelink::platform {

// Rights that let their holder change an object or what it holds: write, append, delete, or
// change attributes, rights or owner (a folder's "add file" and "add folder" are the file's
// "write" and "append").
inline constexpr ACCESS_MASK CHANGING = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | MAXIMUM_ALLOWED;

// Rights on a folder above a program that let their holder put something else at the program's
// path: remove, rename or re-point the folder (DELETE), change its rights or owner, or remove or
// rename what it holds ("delete subfolders and files"). Adding to the folder replaces nothing.
inline constexpr ACCESS_MASK REPLACING = DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD | MAXIMUM_ALLOWED;

// Whether only the administrators hold any of `rights` on an object with `sd`: its owner (who
// may always change its rights) is SYSTEM, Administrators, TrustedInstaller or `self` (a user
// taken for an administrator; may be null), and no entry of its DACL that applies to the object
// itself allows anyone else one of `rights`, generic rights read as a file's. A missing (null)
// DACL allows everyone everything.
bool only_administrators_may(PSECURITY_DESCRIPTOR sd, PSID self, ACCESS_MASK rights) noexcept;

// The program's own rule: only_administrators_may with CHANGING.
bool only_administrators_change(PSECURITY_DESCRIPTOR sd, PSID self) noexcept;

// Whether everyone may read the data of an object with `sd` who may read the program's own files
// (Users read, own_sddl): an entry of its DACL that applies to the object itself allows Users,
// Authenticated Users or Everyone to read its data, and no entry denies reading it to anyone;
// generic rights read as a file's. A missing (null) DACL allows everyone everything.
bool all_users_may_read(PSECURITY_DESCRIPTOR sd) noexcept;

// The SDDL text of the program's own rights for a folder (`folder`, handed down to what is made
// inside) or a file: owner Administrators when `administrator`, else left to the token (its
// user), whose SID `self_sid` (text form) then gets full control beside SYSTEM and Administrators;
// Users read. Protected: nothing is inherited from above.
std::wstring own_sddl(bool folder, bool administrator, const std::wstring& self_sid);

// own_sddl for this process: administrator or not, with its token's user.
std::wstring own_sddl_here(bool folder);

}  // namespace kestrelink::platform
