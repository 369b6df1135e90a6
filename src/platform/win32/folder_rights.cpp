#include "platform/folder_rights.h"

#include <windows.h>

#include <aclapi.h>
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bounded_changes.h"
#include "platform/path_segments.h"
#include "platform/win32/final_name.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink::platform {

namespace {

// icacls' M and RX.
constexpr DWORD MODIFY = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
constexpr DWORD READ_EXECUTE = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

constexpr const char* NOT_GIVEN = "права на папку не выданы";
constexpr const char* NOT_TAKEN = "права на папку не сняты";

// The bound the other systems give their icacls.
constexpr auto RIGHTS_LIMIT = std::chrono::seconds(60);

BoundedChanges& rights_changes() {
    static Lasting<BoundedChanges> changes(RIGHTS_LIMIT);
    return changes.get();
}

RuntimeError failed(const char* what, DWORD code) {
    return RuntimeError(std::string(what) + ": " + windows_error(code).what());
}

// The SID of an account name ("PC-1\klc_…"); empty when no account has that name (any more).
std::vector<BYTE> sid_of(const std::string& account, const char* what) {
    std::wstring name;
    if (!to_utf16(account, name)) throw failed(what, ERROR_INVALID_NAME);
    DWORD sid_size = 0, domain_size = 0;
    SID_NAME_USE use;
    LookupAccountNameW(nullptr, name.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
    if (sid_size == 0) {
        const DWORD code = GetLastError();
        if (code == ERROR_NONE_MAPPED) return {};
        throw failed(what, code);
    }
    std::vector<BYTE> sid(sid_size);
    std::vector<wchar_t> domain(domain_size + 1);
    if (!LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sid_size, domain.data(), &domain_size, &use))
        throw failed(what, GetLastError());
    return sid;
}

// `acl` with `access` (REVOKE_ACCESS, GRANT_ACCESS) of `mask` for the SID applied; explicit
// entries go into their canonical order, inherited ones stay as they are.
LocalMemory<ACL> with_entry(PACL acl, PSID sid, ACCESS_MODE access, DWORD mask, const char* what) {
    EXPLICIT_ACCESSW entry{};
    entry.grfAccessPermissions = mask;
    entry.grfAccessMode = access;
    entry.grfInheritance = access == GRANT_ACCESS ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_USER;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL out = nullptr;
    const DWORD r = SetEntriesInAclW(1, &entry, acl, &out);
    if (r != ERROR_SUCCESS) throw failed(what, r);
    return LocalMemory<ACL>(out);
}

// Whether two access lists hold the same entries in the same order, byte for byte.
bool same_entries(PACL a, PACL b) {
    if (!a || !b) return a == b;
    if (a->AceCount != b->AceCount) return false;
    for (WORD i = 0; i < a->AceCount; ++i) {
        void* x = nullptr;
        void* y = nullptr;
        if (!GetAce(a, i, &x) || !GetAce(b, i, &y)) return false;
        const WORD size = static_cast<const ACE_HEADER*>(x)->AceSize;
        if (size != static_cast<const ACE_HEADER*>(y)->AceSize || std::memcmp(x, y, size) != 0) return false;
    }
    return true;
}

// The folder's access list with the account's allowing entries taken off, as icacls /grant:r and
// /remove:g both begin, and one inherited allowing entry of `grant` given when there is one. Its
// denying entries and everyone else's stay; whether the folder takes entries from its parent stays
// as it was. `what` begins the error's text.
void set_own_entry(HANDLE h, PSID sid, std::optional<DWORD> grant, const char* what) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD r = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    if (r != ERROR_SUCCESS) throw failed(what, r);
    const LocalMemory<void> held_sd(sd);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(sd, &control, &revision)) throw failed(what, GetLastError());
    LocalMemory<ACL> result = with_entry(dacl, sid, REVOKE_ACCESS, 0, what);
    if (grant) result = with_entry(result.get(), sid, GRANT_ACCESS, *grant, what);
    // A grant the folder holds already has nothing to carry anywhere. Every pass of the service
    // gives each grant again, and a client asks again after a grant that did not end in time:
    // neither walks the whole tree once more. A revocation always walks it, so that what an
    // earlier one left below the folder goes too.
    if (grant && same_entries(dacl, result.get())) return;
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    // SetSecurityInfo carries the inherited entry into everything below the folder before it
    // returns, as long as its owner makes that take: on a thread of its own, through a handle of
    // its own, waited for within the bound.
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE copy = nullptr;
    if (!GetFileInformationByHandle(h, &info) ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        throw failed(what, GetLastError());
    const std::string key =
        fmt::format("{:08x}:{:08x}{:08x}", info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    auto folder = std::make_shared<WinHandle>(copy);
    auto acl = std::make_shared<LocalMemory<ACL>>(std::move(result));
    rights_changes().run(
        key,
        [folder, acl, which, what] {
            const DWORD set =
                SetSecurityInfo(folder->get(), SE_FILE_OBJECT, which, nullptr, nullptr, acl->get(), nullptr);
            if (set != ERROR_SUCCESS) throw failed(what, set);
        },
        what);
}

class WindowsHeldFolder : public HeldFolder {
public:
    explicit WindowsHeldFolder(WinHandle h) : h_(std::move(h)) {}

    std::string place() const override { return without_trailing_separators(final_name_of(h_.get())); }

    void grant(const std::string& account_full, bool modify) override {
        std::vector<BYTE> sid = sid_of(account_full, NOT_GIVEN);
        if (sid.empty()) throw failed(NOT_GIVEN, ERROR_NONE_MAPPED);
        set_own_entry(h_.get(), sid.data(), modify ? MODIFY : READ_EXECUTE, NOT_GIVEN);
    }

    // icacls, given a name that maps to no account, takes nothing off either.
    void revoke(const std::string& account_full) override {
        std::vector<BYTE> sid = sid_of(account_full, NOT_TAKEN);
        if (!sid.empty()) set_own_entry(h_.get(), sid.data(), std::nullopt, NOT_TAKEN);
    }

private:
    WinHandle h_;
};

class WindowsFolderRights : public FolderRights {
public:
    std::unique_ptr<HeldFolder> hold(const std::string& path) override {
        std::wstring wide;
        if (path.empty() || !to_utf16(path, wide)) return nullptr;
        WinHandle h = open_followed(wide, READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!h.valid() || !GetFileInformationByHandle(h.get(), &info) ||
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return nullptr;
        return std::make_unique<WindowsHeldFolder>(std::move(h));
    }
};

}  // namespace

FolderRights& native_folder_rights() {
    static Lasting<WindowsFolderRights> rights;
    return rights.get();
}

}  // namespace kestrelink::platform
