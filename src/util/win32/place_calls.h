#pragma once
// The Win32 calls on a place (util/file_place.h), for the Windows implementations that reach the
// program's files: a name in a held folder is reached relative to the held handle
// (util/win32/open_below.h), never through the folder's name, with the access, sharing,
// disposition and flags the Win32 call would use, and its failure left in GetLastError() under
// the number the Win32 call gives it. A path text goes to the Win32 call itself.
//
//   WinHandle h(create_file(place, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, 0));
//   if (!h) throw last_windows_error(place.subject());  // "[WinError 2] …: 'path'"
#include <windows.h>

#include <string>

#include "util/file_place.h"

namespace kestrelink {

// CreateFileW: `flags` as it takes them (FILE_FLAG_OPEN_REPARSE_POINT, FILE_FLAG_BACKUP_SEMANTICS,
// FILE_ATTRIBUTE_*), `security` the new file's descriptor or nullptr. Synchronous; an invalid
// handle on failure.
HANDLE create_file(const FilePlace& place, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD flags) noexcept;

// GetFileAttributesW: the attributes of what stands at the name (a link as itself);
// INVALID_FILE_ATTRIBUTES on failure.
DWORD file_attributes(const FilePlace& place) noexcept;

// DeleteFileW: removes the file (a link as itself; a folder is refused).
bool delete_file(const FilePlace& place) noexcept;

}  // namespace kestrelink
