#include "platform/settings_hold.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include "util/file_open.h"
#include "util/win32/owner_only_rights.h"
#include "util/win32/place_calls.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

native_handle SettingsHold::open_file(const OwnFolder& folder, const std::string& name) {
    const FilePlace at = folder.place(name);
    const std::string& path = at.subject();
    // SYSTEM and the administrators alone, given in the call that makes it: a user who could open
    // the file could lock it as well. Owned by Administrators, so that the service and an
    // administrator's command each take the other's file as the program's own.
    const LocalMemory<void> rights = roles_only_descriptor();
    if (!rights) throw windows_error(GetLastError(), path);
    // Shared with every other role of the program: the locks, not the sharing, keep them apart.
    WinHandle h(create_file(at, GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, rights.get(), OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!h) throw windows_error(GetLastError(), path);
    refuse_foreign_file(h.get(), path, true);
    return reinterpret_cast<native_handle>(h.release());
}

bool SettingsHold::try_lock(native_handle file, unsigned mark, bool exclusive, const std::string& path) {
    OVERLAPPED at{};
    at.Offset = mark;
    const DWORD how = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(reinterpret_cast<HANDLE>(file), how, 0, 1, 0, &at)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) return false;
    throw windows_error(error, path);
}

void SettingsHold::close_file(native_handle file) noexcept {
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

}  // namespace kestrelink::platform
