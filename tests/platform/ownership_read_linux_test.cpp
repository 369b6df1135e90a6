// Whom a file lets read, by the Linux rule on real files: the mode bits against what a copy of the
// program's would grant under the umask, the group a copy gets, and an ACL beyond the bits.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/fd.h"
#include "platform/ownership.h"
#include "support/access_acl.h"
#include "support/temp_dir.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t NOBODY = 65534;

// A copy gets 0644 whatever the umask, root's group and no ACL: the original must have let read
// everyone whom that lets read, all, under 027 or 077 as under the usual umask. An ACL that
// refuses a user or a group makes the file stay whatever the bits say.
TEST(OwnershipRead, OthersMayReadWhatACopyWouldLetThemRead) {
    if (::geteuid() != 0 || ::getegid() != 0) GTEST_SKIP() << "files of another group need root";
    test::TempDir base;
    const struct {
        const char* what;
        mode_t mode, umask;
        gid_t group;
        std::optional<test::AclName> refused;
        bool others_may_read;
    } cases[] = {
        {"the program's own file", 0644, 022, 0, std::nullopt, true},
        {"one only root's group may read", 0640, 022, 0, std::nullopt, false},
        {"one only root may read", 0600, 022, 0, std::nullopt, false},
        {"one all but its group may read", 0604, 022, 0, std::nullopt, false},
        {"one of another group everyone may read", 0644, 022, NOBODY, std::nullopt, true},
        {"one of another group only it may read", 0640, 022, NOBODY, std::nullopt, false},
        {"root's group's file under 027", 0640, 027, 0, std::nullopt, false},
        {"another group's file under 027", 0640, 027, NOBODY, std::nullopt, false},
        {"another group's file everyone may read, under 027", 0644, 027, NOBODY, std::nullopt, true},
        {"another group's file that only others may read, under 027", 0604, 027, NOBODY, std::nullopt, false},
        {"root's file under 077", 0600, 077, 0, std::nullopt, false},
        {"another group's file under 077", 0640, 077, NOBODY, std::nullopt, false},
        {"the program's own file under 077", 0644, 077, 0, std::nullopt, true},
        {"an ACL that refuses a user", 0644, 022, 0, test::AclName::user, false},
        {"an ACL that refuses a group", 0644, 022, 0, test::AclName::group, false},
        {"an ACL that refuses a group, under 027", 0640, 027, 0, test::AclName::group, false},
    };
    Ownership& own = native_ownership();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = base / ("f" + std::to_string(n++));
        test::write_file(p, "x");
        ASSERT_EQ(::chown(p.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
        if (c.refused && !test::refuse_in_acl(p, *c.refused, NOBODY)) GTEST_SKIP() << test::NO_ACLS;
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        ASSERT_EQ(st.st_mode & 07777, c.mode) << "an ACL that refuses keeps the mode";
        // Held as the folder handle holds a file it judges: as itself, nothing opened for reading.
        const Fd held(::open(p.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(held.valid());
        const mode_t old = ::umask(c.umask);
        const bool verdict = own.others_may_read(held.get(), p.string());
        ::umask(old);
        EXPECT_EQ(verdict, c.others_may_read);
    }
}

}  // namespace
}  // namespace kestrelink::platform

#else
KL_LINUX_ONLY_FILE(OwnershipRead, "the Linux rule of mode bits, groups and ACLs")
#endif
