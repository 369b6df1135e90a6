#pragma once
// Who may change a file or folder on Windows, read from its security descriptor: the one rule of
// what nobody but the administrators may change, which util's own opens (util/file_open.h) and
// the platform's ownership (platform/win32/own_rights.h) both judge by.
#include <windows.h>

namespace kestrelink {

// Rights that let their holder change an object or what it holds: write, append, delete, or
// change attributes, rights or owner (a folder's "add file" and "add folder" are the file's
// "write" and "append").
inline constexpr ACCESS_MASK CHANGING = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | MAXIMUM_ALLOWED;

// Rights on a folder above a program that let their holder put something else at the program's
// path: remove, rename or re-point the folder (DELETE), change its rights or owner, or remove or
// rename what it holds ("delete subfolders and files"). Adding to the folder replaces nothing.
inline constexpr ACCESS_MASK REPLACING = DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD | MAXIMUM_ALLOWED;

// `mask` with its generic rights read as a file's: GENERIC_WRITE adds and changes but removes
// nothing, GENERIC_ALL is every right.
ACCESS_MASK as_file_rights(ACCESS_MASK mask) noexcept;

// Whether only the administrators hold any of `rights` on an object with `sd`: its owner (who
// may always change its rights) is SYSTEM, Administrators, TrustedInstaller or `self` (a user
// taken for an administrator; may be null), and no entry of its DACL that applies to the object
// itself allows anyone else one of `rights`, generic rights read as a file's. A missing (null)
// DACL allows everyone everything.
bool only_administrators_may(PSECURITY_DESCRIPTOR sd, PSID self, ACCESS_MASK rights) noexcept;

// The program's own rule: only_administrators_may with CHANGING.
bool only_administrators_change(PSECURITY_DESCRIPTOR sd, PSID self) noexcept;

}  // namespace kestrelink
