/*
 * Finds the process at the client end of a loopback connection, reads from its token who runs it,
 * and weighs a folder's security against that token. loopback_user matches the connection to a
 * process number, opens that process, matches again, and passes the handle to of_process, which
 * copies the token and fills in SID, name and administrator flag once. The user keeps its own
 * token copy, so may can be asked after the process handle is closed. In loopback_user and may,
 * failures, exceptions included, end as null or false.
 */
#include "platform/win32/local_users.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "platform/path_segments.h"
#include "platform/system_error.h"
#include "platform/win32/final_name.h"
#include "platform/win32/tcp_owners.h"
#include "platform/windows_path.h"
#include "util/lasting.h"
#include "util/log.h"
#include "util/win32/wide.h"

namespace kestrelink::platform {

namespace {

// A token's information of class `what`, whole; empty when it cannot be read.
std::vector<char> token_information(HANDLE token, TOKEN_INFORMATION_CLASS what) {
    DWORD size = 0;
    // Without a buffer this call fails by design and only sets size, so its result is not looked
    // at; a size still zero means there is nothing to read.
    GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<char> buf(size);
    if (!GetTokenInformation(token, what, buf.data(), size, &size)) return {};
    return buf;
}

std::string sid_text(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return {};
    // The call allocates the text with LocalAlloc; owned frees it once the UTF-8 copy is made.
    const LocalMemory<wchar_t> owned(text);
    return utf8_of_utf16(text);
}

// "COMPUTER\name"; empty for an account without a name.
std::string account_name(PSID sid) {
    // A name too long for these buffers fails the lookup like a missing one, and of_process then
    // shows the SID text instead.
    wchar_t name[256], domain[256];
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) return {};
    const std::string user = utf8_of_utf16(name);
    return domain[0] ? utf8_of_utf16(domain) + "\\" + user : user;
}

bool member_of(HANDLE token, WELL_KNOWN_SID_TYPE group) {
    alignas(SID) unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(group, nullptr, sid, &size)) return false;
    BOOL member = FALSE;
    // A check that fails counts as no membership.
    return CheckTokenMembership(token, sid, &member) && member;
}

// Whether two names of a folder are one, trailing separators aside.
bool same_folder(const std::string& a, const std::string& b) {
    return windows_comparable(without_trailing_separators(a)) == windows_comparable(without_trailing_separators(b));
}

}  // namespace

std::unique_ptr<WindowsLocalUser> WindowsLocalUser::of_process(HANDLE process, uint32_t pid) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) return nullptr;
    // primary owns the first handle from here on, so raw can take the second without losing it.
    const WinHandle primary(raw);
    // AccessCheck and CheckTokenMembership take an impersonation token; identification is
    // enough to ask with it, and nothing ever runs under it.
    if (!DuplicateToken(primary.get(), SecurityIdentification, &raw)) return nullptr;
    WinHandle token(raw);
    // The constructor is private, out of reach of std::make_unique.
    std::unique_ptr<WindowsLocalUser> user(new WindowsLocalUser(pid, std::move(token)));
    // The SID that TOKEN_USER points to lies inside this buffer, so owner must outlive the uses of
    // sid below.
    const std::vector<char> owner = token_information(user->token_.get(), TokenUser);
    if (owner.empty()) return nullptr;
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(owner.data())->User.Sid;
    user->sid_ = sid_text(sid);
    if (user->sid_.empty()) return nullptr;
    user->name_ = account_name(sid);
    if (user->name_.empty()) user->name_ = user->sid_;
    // A group held for deny only (the limited half of a split logon) is no membership.
    user->admin_ = IsWellKnownSid(sid, WinLocalSystemSid) || member_of(user->token_.get(), WinBuiltinAdministratorsSid);
    return user;
}

// Every test after the opening goes through one handle, so the folder named, checked and judged
// stays the same even if the path changes meanwhile.
bool WindowsLocalUser::may(const std::string& path, bool modify) const {
    try {
        std::wstring wide;
        if (!to_utf16(path, wide)) return false;
        const WinHandle folder = open_followed(wide, READ_CONTROL | FILE_READ_ATTRIBUTES);
        if (!folder.valid()) return false;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(folder.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        const std::string place = final_name_of(folder.get());
        if (!same_folder(place, path)) {
            log_warning("Права пользователя {} на {}: папка ведёт в {}", name_, path, place);
            return false;
        }

        // AccessCheck rejects a descriptor without owner and group, so both are read along with
        // the access list.
        PSECURITY_DESCRIPTOR raw = nullptr;
        const DWORD rc =
            GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &raw);
        if (rc != ERROR_SUCCESS) {
            log_error("Права пользователя {} на {}: {}", name_, path, system_error_text(static_cast<int>(rc)));
            return false;
        }
        const LocalMemory<void> security(raw);
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        DWORD wanted = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | (modify ? FILE_GENERIC_WRITE : 0);
        // AccessCheck takes no generic bits; the FILE_GENERIC_ masks are already specific rights,
        // so wanted comes out unchanged.
        MapGenericMask(&wanted, &mapping);
        alignas(PRIVILEGE_SET) unsigned char privileges[256];
        DWORD privileges_size = sizeof privileges;
        DWORD granted = 0;
        BOOL allowed = FALSE;
        // The call's result tells whether the check ran, allowed what it found. All of wanted must
        // be granted: a user with only read and execute gets true for modify false, and false for
        // modify true.
        if (!AccessCheck(security.get(), token_.get(), wanted, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges),
                         &privileges_size, &granted, &allowed)) {
            log_error("Права пользователя {} на {}: {}", name_, path,
                      system_error_text(static_cast<int>(GetLastError())));
            return false;
        }
        return allowed;
    } catch (const std::exception& e) {
        log_error("Права пользователя {} на {}: {}", name_, path, e.what());
        return false;
    }
}

std::unique_ptr<LocalUser> WindowsLocalUsers::loopback_user(const Endpoint& client, const Endpoint& server) {
    try {
        const uint32_t self = GetCurrentProcessId();
        const auto before = tcp_rows();
        const auto pid = before ? connection_process(*before, client, server, self) : std::nullopt;
        if (!pid) return nullptr;
        const WinHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
        if (!process.valid()) return nullptr;
        // A number is not given to another process while this one is held open: the connection
        // still naming it now is owned by the process held.
        const auto after = tcp_rows();
        // An empty second match differs from pid too. If 4120 exits after the first look and its
        // number is reused before OpenProcess, the connection no longer names 4120 here, and the
        // stranger's token is not read.
        if (!after || connection_process(*after, client, server, self) != pid) return nullptr;
        return WindowsLocalUser::of_process(process.get(), *pid);
    } catch (const std::exception& e) {
        log_error("Пользователь соединения {}:{}: {}", client.ip, client.port, e.what());
        return nullptr;
    }
}

LocalUsers& native_local_users() {
    static Lasting<WindowsLocalUsers> users;
    return users.get();
}

}  // namespace kestrelink::platform
