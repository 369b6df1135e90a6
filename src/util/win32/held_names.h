#pragma once
// The Win32 calls on a name by its path text, for the Windows implementations that reach the
// program's files: a path that lies directly in a held folder (util/held_folder.h) is reached
// relative to the held handle (util/win32/open_below.h), never through the folder's name again,
// with the access, sharing, disposition and flags the Win32 call would use, and its failure left
// in GetLastError() under the number the Win32 call gives it. Any other path goes to the Win32
// call itself.
//
//   WinHandle h(create_file(path, GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, 0));
//   if (!h) throw last_windows_error(path);  // "[WinError 2] …: 'path'"
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestrelink {

// A name directly in a held folder: the held handle, and the name in UTF-16. None for any other
// path, and for a name that is not UTF-8 (the Win32 form refuses it alike).
struct HeldPlace {
    HANDLE folder;
    std::wstring name;
};
std::optional<HeldPlace> held_place(std::string_view path);

// CreateFileW: `flags` as it takes them (FILE_FLAG_OPEN_REPARSE_POINT, FILE_FLAG_BACKUP_SEMANTICS,
// FILE_ATTRIBUTE_*), `security` the new file's descriptor or nullptr. Synchronous; an invalid
// handle on failure.
HANDLE create_file(const std::string& path, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD flags) noexcept;

// GetFileAttributesW: the attributes of what stands at the name (a link as itself);
// INVALID_FILE_ATTRIBUTES on failure.
DWORD file_attributes(const std::string& path) noexcept;

// DeleteFileW: removes the file (a link as itself; a folder is refused).
bool delete_file(const std::string& path) noexcept;

}  // namespace kestrelink
