#include "platform/ownership.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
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

OsError error_at(DWORD error, const std::string& path) {
    return windows_error(error, cp_shorten(path, NAME_CUT));
}

// A second handle to the same object with `access`; the one held was opened for what its holder
// does with it.
WinHandle reopened(native_handle h, ACCESS_MASK access) {
    return WinHandle(ReOpenFile(reinterpret_cast<HANDLE>(h), access, SHARE_ALL, AS_ITSELF));
}

// An administrator may take any object over and give it any owner, with the two privileges
// that its token holds but has not switched on.
void enable_take_over() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    const WinHandle hold(token);
    for (const wchar_t* name : {L"SeTakeOwnershipPrivilege", L"SeRestorePrivilege"}) {
        TOKEN_PRIVILEGES p{};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, name, &p.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
    }
}

// The one rule of what nobody but the administrators (and `self`) may change, on `h`, open with
// READ_CONTROL and FILE_READ_ATTRIBUTES: a `folder` or a file as asked, no reparse point, a file
// with no second name, and no one else holding any of `rights` (own_rights.h).
bool closed_to_others(HANDLE h, bool folder, ACCESS_MASK rights, PSID self) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    const bool is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || is_folder != folder) return false;
    if (!folder && info.nNumberOfLinks != 1) return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const LocalMemory<void> hold(sd);
    return only_administrators_may(sd, self, rights);
}

class WindowsOwnership : public Ownership {
public:
    bool is_own(native_handle h, const std::string&, bool folder) override {
        WinHandle w = reopened(h, READ_CONTROL | FILE_READ_ATTRIBUTES);
        return w.valid() && closed_to_others(w.get(), folder, CHANGING, token_user());
    }

    void make_own(native_handle h, const std::string& path, bool folder) override {
        const ACCESS_MASK access = READ_CONTROL | WRITE_DAC | WRITE_OWNER;
        WinHandle w = reopened(h, access);
        if (!w.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
            enable_take_over();
            w = reopened(h, access);
        }
        if (!w.valid()) throw error_at(GetLastError(), path);
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(own_sddl_here(folder).c_str(), SDDL_REVISION_1, &sd,
                                                                  nullptr))
            throw error_at(GetLastError(), path);
        const LocalMemory<void> hold(sd);
        PSID owner = nullptr;
        PACL dacl = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        GetSecurityDescriptorOwner(sd, &owner, &defaulted);
        GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
        if (owner == nullptr) owner = token_user();
        const DWORD error = SetSecurityInfo(
            w.get(), SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner,
            nullptr, dacl, nullptr);
        if (error != ERROR_SUCCESS) throw error_at(error, path);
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
        return !closed_to_others(h.get(), entry != OnPath::program, entry == OnPath::above ? REPLACING : CHANGING,
                                 self);
    }
};

}  // namespace

Ownership& native_ownership() {
    static Lasting<WindowsOwnership> own;
    return own.get();
}

}  // namespace kestrelink::platform
