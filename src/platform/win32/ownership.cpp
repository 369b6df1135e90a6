#include "platform/ownership.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on

#include "platform/win32/own_rights.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/text.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD AS_ITSELF = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// A second handle to the same object with `access`; the one held was opened for what its holder
// does with it.
WinHandle reopened(native_handle h, ACCESS_MASK access) {
    return WinHandle(ReOpenFile(reinterpret_cast<HANDLE>(h), access, SHARE_ALL, AS_ITSELF));
}

// The one rule of what nobody but the administrators (and `self`) may change, on `h`, open with
// READ_CONTROL and FILE_READ_ATTRIBUTES: a `folder` or a file as asked, no reparse point, a file
// with no second name, and no one else holding any of `rights` (own_rights.h). Throws OsError
// naming `path` when they cannot be read.
bool closed_to_others(HANDLE h, const std::string& path, bool folder, ACCESS_MASK rights, PSID self) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) throw windows_error(GetLastError(), cp_shorten(path, NAME_CUT));
    const bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || is_folder != folder) return false;
    if (!folder && info.nNumberOfLinks != 1) return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD read = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &sd);
    if (read != ERROR_SUCCESS) throw windows_error(read, cp_shorten(path, NAME_CUT));
    const LocalMemory<void> hold(sd);
    return only_administrators_may(sd, self, rights);
}

class WindowsOwnership : public Ownership {
public:
    bool is_own(native_handle h, const std::string& path, bool folder) override {
        WinHandle w = reopened(h, READ_CONTROL | FILE_READ_ATTRIBUTES);
        if (!w.valid()) throw windows_error(GetLastError(), cp_shorten(path, NAME_CUT));
        return closed_to_others(w.get(), path, folder, CHANGING, token_user());
    }

    bool others_may_read(native_handle h, const std::string& path) override {
        WinHandle w = reopened(h, READ_CONTROL);
        if (!w.valid()) throw windows_error(GetLastError(), cp_shorten(path, NAME_CUT));
        PSECURITY_DESCRIPTOR sd = nullptr;
        const DWORD read = GetSecurityInfo(w.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                           nullptr, nullptr, &sd);
        if (read != ERROR_SUCCESS) throw windows_error(read, cp_shorten(path, NAME_CUT));
        const LocalMemory<void> hold(sd);
        return all_users_may_read(sd);
    }

    bool others_may_change(const std::string& path, OnPath entry) override {
        std::wstring wide;
        if (!to_utf16(path, wide)) return true;
        const WinHandle h(CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                      OPEN_EXISTING, AS_ITSELF, nullptr));
        if (!h.valid()) return true;
        // The administrator who installs owns what they unpacked; a user without those rights
        // vouches for nothing.
        const PSID self = token_is_administrator() ? token_user() : nullptr;
        try {
            return !closed_to_others(h.get(), path, entry != OnPath::program,
                                     entry == OnPath::above ? REPLACING : CHANGING, self);
        } catch (const OsError&) {
            return true;
        }
    }
};

}  // namespace

Ownership& native_ownership() {
    static Lasting<WindowsOwnership> own;
    return own.get();
}

}  // namespace kestrelink::platform
