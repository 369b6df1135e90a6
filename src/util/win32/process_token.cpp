/*
 * Reads the user's SID from the process token once and keeps a copy, from which the text form is
 * made on request. The group and SID checks instead build a well-known SID in a stack buffer on
 * each call and let Windows compare it.
 */
#include "util/win32/process_token.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <vector>

#include "util/lasting.h"
#include "util/win32/win_handle.h"

namespace kestrelink {

// The static is initialised once, even with several threads calling. A failed read is kept too:
// the vector stays empty and later calls also return null.
PSID token_user() noexcept {
    static const Lasting<std::vector<BYTE>> user([] {
        std::vector<BYTE> out;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
        const WinHandle hold(token);
        DWORD size = 0;
        // This call is expected to fail; it only reports the size needed, which stays 0 if even
        // that cannot be told.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buf(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return out;
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
        // User.Sid points into buf, which is gone when the lambda returns, so the SID's own bytes
        // are copied out.
        out.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
        return out;
    }());
    const std::vector<BYTE>& sid = user.get();
    return sid.empty() ? nullptr : const_cast<BYTE*>(sid.data());
}

std::wstring token_user_text() {
    wchar_t* text = nullptr;
    if (token_user() == nullptr || !ConvertSidToStringSidW(token_user(), &text)) return {};
    // Frees the system's string after the return value has been copied from it.
    const LocalMemory<wchar_t> hold(text);
    return text;
}

bool token_is_administrator() noexcept {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
    BOOL member = FALSE;
    // Only an enabled group counts: under UAC an administrator's unelevated token carries
    // Administrators for denial only, which gives false. With a null token, a thread that is
    // impersonating is judged by its impersonation token.
    return CheckTokenMembership(nullptr, sid, &member) && member;
}

bool is_well_known_sid(PSID sid, WELL_KNOWN_SID_TYPE type) noexcept {
    BYTE buf[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buf;
    return sid != nullptr && CreateWellKnownSid(type, nullptr, buf, &size) && EqualSid(sid, buf);
}

}  // namespace kestrelink
