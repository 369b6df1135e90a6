#pragma once
// Where a path really leads: the path opened with every link and junction followed, and the
// name the system gives for that handle after every link, junction and short name, in the DOS
// form ("C:\x", "\\srv\share").
#include <windows.h>

#include <string>

#include "util/win32/win_handle.h"

namespace kestrelink::platform {

// `name` opened for `access` alone, links and junctions followed; backup semantics admits
// folders. Invalid when it does not open (GetLastError tells why).
WinHandle open_followed(const std::wstring& name, ACCESS_MASK access = FILE_READ_ATTRIBUTES);

// The DOS form of a final name: "\\?\C:\x" is "C:\x", "\\?\UNC\srv\share" is "\\srv\share".
std::string without_long_prefix(std::string name);

// The final name of an opened path; empty when the system gives none.
std::string final_name_of(HANDLE h);

}  // namespace kestrelink::platform
