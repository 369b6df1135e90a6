#pragma once
// The rights of a file that only its owner may use (OpenMode::create_owner_only), given in the call
// that creates it: owner this process's user, and a protected DACL granting full control to that
// user, SYSTEM and Administrators alone. Protected, nothing the folder hands down reaches the file,
// and the folder's rights say nothing about who may read it; rights set after the creation would
// leave whoever opened the file in between with what the folder gave them.
#include <windows.h>

#include "util/win32/win_handle.h"

namespace kestrelink {

// That security descriptor (self-relative, for SECURITY_ATTRIBUTES); null when this process's
// token or the descriptor cannot be had, with GetLastError() telling why.
LocalMemory<void> owner_only_descriptor() noexcept;

// The rights of a file that the program's roles share and no user may open (OpenMode::
// create_roles_only: config.json, which the service and an administrator's commands both write):
// for a process of an administrator (the service, an elevated command) owner Administrators and a
// protected DACL granting full control to SYSTEM and Administrators alone, so that each takes the
// other's file as its own, where an entry for one administrator's account would count as someone
// else's right to change it (util/win32/changing_rights.h); for anyone else owner_only_descriptor.
LocalMemory<void> roles_only_descriptor() noexcept;

}  // namespace kestrelink
