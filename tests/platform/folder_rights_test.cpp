// The folder held since its check gets the rights, whatever its path names by the time they are
// given: the folder is renamed away and another one moved into its place in between.
#include "platform/folder_rights.h"

#include <gtest/gtest.h>

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#endif

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/file_open.h"
#ifdef _WIN32
#include "support/win32/access_list.h"
#endif

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// This process's user as "<computer>\<user>" and its SID as text.
std::pair<std::string, std::string> this_user() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buf[512];
    DWORD size = sizeof buf;
    GetTokenInformation(token, TokenUser, buf, size, &size);
    CloseHandle(token);
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
    wchar_t name[256], domain[256];
    DWORD n = 256, d = 256;
    SID_NAME_USE use;
    LookupAccountSidW(nullptr, sid, name, &n, domain, &d, &use);
    wchar_t* sid_text = nullptr;
    ConvertSidToStringSidW(sid, &sid_text);
    const std::string full = utf8_of(fs::path(std::wstring(domain) + L"\\" + name));
    const std::string text = utf8_of(fs::path(sid_text));
    LocalFree(sid_text);
    return {full, text};
}
#endif

TEST(FolderRights, NothingIsHeldWhereNoFolderOpens) {
    test::TempDir tmp;
    test::write_file(tmp / "файл", "x");
    for (const fs::path& p : {tmp / "нет", tmp / "файл"})
        EXPECT_EQ(native_folder_rights().hold(utf8_of(p)), nullptr) << p;
    EXPECT_EQ(native_folder_rights().hold(""), nullptr);
}

TEST(FolderRights, TheHeldFolderGetsTheRightsAfterAnotherTookItsPlace) {
    test::TempDir tmp;
    const fs::path own = tmp / "Своя", before = tmp / "Своя-прежняя", other = tmp / "Чужая";
    fs::create_directories(own);
    fs::create_directories(other);
    const auto held = native_folder_rights().hold(utf8_of(own));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(paths().comparable(held->place()), paths().comparable(paths().final_path(utf8_of(own))));

    fs::rename(own, before);
    fs::rename(other, own);
#ifdef _WIN32
    const auto [account, sid] = this_user();
    const std::string untouched = test::access_list(own);
    held->grant(account, true);
    const std::string entry = "(A;OICI;0x1301bf;;;" + sid + ")";
    if (test::access_list(before).find(entry) == std::string::npos)
        GTEST_SKIP() << "this system keeps no access list it was given: " << test::access_list(before);
    EXPECT_EQ(test::access_list(own), untouched);
    // As icacls /grant:r: the account's one entry is replaced, not added to.
    held->grant(account, false);
    const std::string now = test::access_list(before);
    EXPECT_EQ(now.find(entry), std::string::npos) << now;
    EXPECT_NE(now.find("(A;OICI;0x1200a9;;;" + sid + ")"), std::string::npos) << now;
#else
    // The stand-in icacls marks the folder it was handed, and says what it was told.
    test::ScopedEnv env;
    test::put_first_on_path(env, tmp / "bin");
    test::write_stand_in(tmp / "bin", "icacls",
                         "#!/bin/sh\ntouch \"$1/отметка\" && echo \"$2 $3\" > \"$1/отметка\" || exit 5\n");
    held->grant("PC-1\\klc_0123456789", true);
    EXPECT_EQ(test::read_file(before / "отметка"), "/grant:r PC-1\\klc_0123456789:(OI)(CI)M\n");
    EXPECT_FALSE(fs::exists(own / "отметка"));
    test::write_stand_in(tmp / "bin", "icacls", "#!/bin/sh\nexit 5\n");
    try {
        held->grant("PC-1\\klc_0123456789", false);
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "права на папку не выданы: icacls, код 5");
    }
#endif
}

// Taking rights back goes through the held folder too: the folder that took the path's place
// keeps the very entries the account has there.
TEST(FolderRights, TheHeldFolderLosesTheRightsAfterAnotherTookItsPlace) {
    test::TempDir tmp;
    const fs::path own = tmp / "Своя", before = tmp / "Своя-прежняя", other = tmp / "Чужая";
    fs::create_directories(own);
    fs::create_directories(other);
#ifdef _WIN32
    const auto [account, sid] = this_user();
    const std::string entry = "(A;OICI;0x1301bf;;;" + sid + ")";
    native_folder_rights().hold(utf8_of(other))->grant(account, true);
    const auto held = native_folder_rights().hold(utf8_of(own));
    ASSERT_NE(held, nullptr);
    held->grant(account, true);
    const std::string given = test::access_list(own);
    fs::rename(own, before);
    fs::rename(other, own);
    const std::string untouched = test::access_list(own);
    held->revoke(account);
    // A name no account has any more leaves nothing to take off, as for icacls.
    EXPECT_NO_THROW(held->revoke("нет-такой-учётной-записи-у-этого-компьютера"));
    if (given.find(entry) == std::string::npos)
        GTEST_SKIP() << "the revocation ran; this system keeps no access list it was given: " << given;
    EXPECT_EQ(test::access_list(before).find(entry), std::string::npos) << test::access_list(before);
    EXPECT_EQ(test::access_list(own), untouched);
    EXPECT_NE(untouched.find(entry), std::string::npos) << untouched;
#else
    const auto held = native_folder_rights().hold(utf8_of(own));
    ASSERT_NE(held, nullptr);
    fs::rename(own, before);
    fs::rename(other, own);
    test::ScopedEnv env;
    test::put_first_on_path(env, tmp / "bin");
    test::write_stand_in(tmp / "bin", "icacls",
                         "#!/bin/sh\ntouch \"$1/отметка\" && echo \"$2 $3\" > \"$1/отметка\" || exit 5\n");
    held->revoke("PC-1\\klc_0123456789");
    EXPECT_EQ(test::read_file(before / "отметка"), "/remove:g PC-1\\klc_0123456789\n");
    EXPECT_FALSE(fs::exists(own / "отметка"));
    test::write_stand_in(tmp / "bin", "icacls", "#!/bin/sh\nexit 5\n");
    try {
        held->revoke("PC-1\\klc_0123456789");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "права на папку не сняты: icacls, код 5");
    }
#endif
}

}  // namespace
}  // namespace kestrelink::platform
