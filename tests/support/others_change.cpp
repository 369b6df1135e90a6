/*
 * Replaces a file's access rights so that others may write it, with a new DACL on Windows and with
 * mode bits elsewhere, and gives a reason as text on failure.
 */
#include "support/others_change.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#else
#include <sys/stat.h>
#endif

namespace kestrelink::test {

std::optional<std::string> let_others_change(const std::filesystem::path& file, bool group) {
#ifdef _WIN32
    if (group) return "a group's own write is the Linux form";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr))
        return "no security descriptor";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // `dacl` points into `sd`, so `sd` is freed only after the rights are set.
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    std::wstring name = file.wstring();
    const DWORD set =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    if (set != ERROR_SUCCESS) return "the file's rights cannot be set";
    return std::nullopt;
#else
    // The mode is set whole: a file of mode 0755 ends as 0664 or 0666.
    if (::chmod(file.c_str(), group ? 0664 : 0666) != 0) return "chmod failed";
    return std::nullopt;
#endif
}

}  // namespace kestrelink::test
