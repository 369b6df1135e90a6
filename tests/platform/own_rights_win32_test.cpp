#include "platform/win32/own_rights.h"

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <functional>
#include <string>

namespace kestrelink::platform {
namespace {

// A user of this computer, and another one.
const std::wstring SELF = L"S-1-5-21-1-2-3-1001";
const std::wstring OTHER = L"S-1-5-21-1-2-3-1002";
const std::wstring INSTALLER = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// What `rule` answers for the security descriptor written as `sddl`; false when it is no SDDL.
bool on_sddl(const std::wstring& sddl, const std::function<bool(PSECURITY_DESCRIPTOR)>& rule) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        << GetLastError();
    const bool answer = sd != nullptr && rule(sd);
    LocalFree(sd);
    return answer;
}

bool judged(const std::wstring& sddl) {
    PSID self = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(SELF.c_str(), &self));
    const bool own = on_sddl(sddl, [&](PSECURITY_DESCRIPTOR sd) { return only_administrators_change(sd, self); });
    LocalFree(self);
    return own;
}

TEST(OwnRights, OnlyTheAdministratorsTheSystemAndTheUserItselfMayChange) {
    const std::wstring admins = L"(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    const struct {
        const char* what;
        std::wstring sddl;
        bool own;
    } cases[] = {
        {"the program's own", L"O:BAD:P" + admins + L"(A;OICI;0x1200a9;;;BU)", true},
        {"owned by the system", L"O:SYD:P(A;;FA;;;SY)", true},
        {"owned by TrustedInstaller", L"O:" + INSTALLER + L"D:P" + admins, true},
        {"the process's own user", L"O:" + SELF + L"D:(A;;FA;;;" + SELF + L")", true},
        {"owned by another user", L"O:" + OTHER + L"D:P" + admins, false},
        {"another user may change it", L"O:BAD:P" + admins + L"(A;;FA;;;" + OTHER + L")", false},
        // As a folder made by a user inherits from ProgramData.
        {"ProgramData's inherited rights",
         L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)(A;CIID;0x116;;;BU)", false},
        {"Users' rights for what is made inside only", L"O:BAD:P" + admins + L"(A;OICIIO;0x116;;;BU)", true},
        {"Users may read", L"O:BAD:P" + admins + L"(A;;FR;;;BU)", true},
        {"Users may delete", L"O:BAD:P" + admins + L"(A;;SD;;;BU)", false},
        {"Users may change the rights", L"O:BAD:P" + admins + L"(A;;WD;;;BU)", false},
        {"Users may take it over", L"O:BAD:P" + admins + L"(A;;WO;;;BU)", false},
        {"Users may add files", L"O:BAD:P" + admins + L"(A;;0x2;;;BU)", false},
        {"everyone all", L"O:BAD:P(A;;GA;;;WD)", false},
        {"a denial", L"O:BAD:P" + admins + L"(D;;FA;;;BU)", true},
        {"authenticated users may write", L"O:BAD:P" + admins + L"(A;;FW;;;AU)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(judged(c.sddl), c.own);
    }
}

// No DACL at all lets everyone do everything; an empty one lets nobody do anything.
TEST(OwnRights, NoAccessListIsEveryonesAccess) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P", SDDL_REVISION_1, &sd, nullptr));
    EXPECT_TRUE(only_administrators_change(sd, nullptr));
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, owner, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_FALSE(only_administrators_change(&open, nullptr));
    LocalFree(sd);
}

bool only_administrators_may_with(const std::wstring& sddl, ACCESS_MASK rights) {
    return on_sddl(sddl, [&](PSECURITY_DESCRIPTOR sd) { return only_administrators_may(sd, nullptr, rights); });
}

// The folders on the way to a program that runs as SYSTEM, with the rights Windows gives them
// by default. A folder above only has to keep others from putting something else at the path:
// DELETE on it (rename, remove), WRITE_DAC and WRITE_OWNER, and "delete subfolders and files"
// (FILE_DELETE_CHILD), which removes or renames any entry inside whatever that entry's own
// rights say. Adding to it replaces nothing, so C:\, where every signed-in user may make folders
// and inherits Modify on what they make, passes above a program; as the program's own folder,
// where the loader also looks for libraries, it does not.
TEST(OwnRights, FoldersAboveAProgramKeepOthersFromReplacingWhatIsOnThePath) {
    const std::wstring admins = L"(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    const std::wstring packages = L"S-1-15-2-1";  // ALL APPLICATION PACKAGES
    const std::wstring drive_root = L"(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;0x4;;;AU)";
    const struct {
        const char* what;
        std::wstring sddl;
        bool above, program_folder;
    } cases[] = {
        {"C:\\ owned by TrustedInstaller", L"O:" + INSTALLER + L"D:PAI" + admins + drive_root, true, false},
        {"C:\\ owned by SYSTEM", L"O:SYD:PAI" + admins + drive_root, true, false},
        {"C:\\Program Files",
         L"O:" + INSTALLER + L"D:PAI(A;;FA;;;" + INSTALLER + L")(A;CIIO;GA;;;" + INSTALLER +
             L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
             L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;" +
             packages + L")(A;OICIIO;GXGR;;;" + packages + L")",
         true, true},
        {"C:\\Tools made by an administrator, with C:\\'s Modify for Authenticated Users",
         L"O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)"
         L"(A;OICIIOID;SDGXGWGR;;;AU)",
         false, false},
        {"a folder a user owns", L"O:" + OTHER + L"D:P" + admins + L"(A;OICI;0x1200a9;;;BU)", false, false},
        {"Users may delete what it holds", L"O:BAD:P" + admins + L"(A;OICI;0x1200e9;;;BU)", false, false},
        {"Users may change its rights", L"O:BAD:P" + admins + L"(A;;0x1200a9;;;BU)(A;;WD;;;BU)", false, false},
        {"Users may take it over", L"O:BAD:P" + admins + L"(A;;WO;;;BU)", false, false},
        {"everyone may do everything (generic)", L"O:BAD:P" + admins + L"(A;;GA;;;WD)", false, false},
        {"Users may add files and folders (generic write)", L"O:BAD:P" + admins + L"(A;;GWGR;;;BU)", true, false},
        {"the program's folder with write for Users", L"O:BAD:P" + admins + L"(A;OICI;FW;;;BU)", true, false},
        {"Users are denied deleting, nothing allowed", L"O:BAD:P" + admins + L"(D;;SD;;;BU)", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(only_administrators_may_with(c.sddl, REPLACING), c.above);
        EXPECT_EQ(only_administrators_may_with(c.sddl, CHANGING), c.program_folder);
    }
}

// A file of the administrators is carried into the program's new folder, where Users read what it
// holds, only when Users could read it before: a file only the administrators may read, or one
// that denies someone reading, stays behind.
TEST(OwnRights, AFileCountsAsReadByAllOnlyWhenUsersOrAWiderGroupMayReadIt) {
    const std::wstring admins = L"(A;;FA;;;SY)(A;;FA;;;BA)";
    const struct {
        const char* what;
        std::wstring sddl;
        bool all;
    } cases[] = {
        {"the program's own file", L"O:BAD:P" + admins + L"(A;;0x1200a9;;;BU)", true},
        {"as the program's folder hands it down", L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)", true},
        {"Everyone may read (generic)", L"O:BAD:P" + admins + L"(A;;GR;;;WD)", true},
        {"Authenticated Users may read", L"O:BAD:P" + admins + L"(A;;FR;;;AU)", true},
        {"Users have every right", L"O:BAD:P" + admins + L"(A;;GA;;;BU)", true},
        {"the administrators and the system alone", L"O:BAD:P" + admins, false},
        {"one user besides", L"O:BAD:P" + admins + L"(A;;FR;;;" + SELF + L")", false},
        {"Users may read its attributes, not its data", L"O:BAD:P" + admins + L"(A;;0x120080;;;BU)", false},
        {"Users' reading only for what is made inside", L"O:BAD:P" + admins + L"(A;OICIIO;FR;;;BU)", false},
        {"Users may read, one user is denied", L"O:BAD:P(D;;FR;;;" + OTHER + L")" + admins + L"(A;;FR;;;BU)", false},
        {"a denial of writing alone", L"O:BAD:P(D;;FW;;;" + OTHER + L")" + admins + L"(A;;FR;;;BU)", true},
        {"an empty access list", L"O:BAD:P", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(on_sddl(c.sddl, all_users_may_read), c.all);
    }
    // No access list at all lets everyone do everything.
    SECURITY_DESCRIPTOR open{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_TRUE(all_users_may_read(&open));
}

TEST(OwnRights, TheRightsMadeAreTheProgramsOwn) {
    EXPECT_EQ(own_sddl(true, true, L""), L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    EXPECT_EQ(own_sddl(false, true, L""), L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)");
    EXPECT_EQ(own_sddl(true, false, SELF),
              L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + SELF + L")(A;OICI;0x1200a9;;;BU)");
    for (bool admin : {true, false})
        EXPECT_TRUE(judged((admin ? L"" : L"O:" + SELF) + own_sddl(true, admin, SELF))) << admin;
}

}  // namespace
}  // namespace kestrelink::platform
