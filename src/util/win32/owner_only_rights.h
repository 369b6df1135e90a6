#pragma once
// The rights of a file that only its owner may use (OpenMode::create_owner_only), given in the call
// that creates it: owner this process's user, and a protected DACL granting full control to that
// user, SYSTEM and Administrators alone; for a process of an administrator (the service, an
// elevated command) owner Administrators, and full control for SYSTEM and Administrators alone. Protected, nothing the
// folder hands down reaches the file, and the folder's rights say nothing about who may read it; rights set after the
// creation would leave whoever opened the file in between with what the folder gave them.
#include <windows.h>

#include "util/win32/win_handle.h"

namespace kestrelink {

// That security descriptor (self-relative, for SECURITY_ATTRIBUTES); null when this process's
// token or the descriptor cannot be had, with GetLastError() telling why.
LocalMemory<void> owner_only_descriptor() noexcept;

}  // namespace kestrelink
