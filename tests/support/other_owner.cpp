/*
 * Changes a file's owner through the security API on Windows and through chown elsewhere, and
 * answers with a reason as text whenever a step fails.
 */
#include "support/other_owner.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#else
#include <unistd.h>
#endif

namespace kestrelink::test {

std::optional<std::string> give_to_other_owner(const std::filesystem::path& file) {
#ifdef _WIN32
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (!CreateWellKnownSid(WinWorldSid, nullptr, sid, &size)) return "no SID for Everyone";
    std::wstring name = file.wstring();
    if (SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr, nullptr,
                              nullptr) != ERROR_SUCCESS)
        return "this process may not give a file to another owner";
    // Success of the call does not prove the change, so the owner is read back. `owner` points
    // into `sd`, so the comparison comes before LocalFree.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return "the owner cannot be read back";
    const bool given = owner != nullptr && EqualSid(owner, sid);
    LocalFree(sd);
    if (!given) return "the system keeps the file's owner as it was";
    return std::nullopt;
#else
    if (::geteuid() != 0) return "giving a file to another user needs root";
    // The group changes along with the user, so both ids of the file are 65534 afterwards.
    if (::chown(file.c_str(), 65534, 65534) != 0) return "chown failed";
    return std::nullopt;
#endif
}

}  // namespace kestrelink::test
