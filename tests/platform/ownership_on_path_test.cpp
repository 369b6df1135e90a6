// What may be changed on the way to a program, by the Linux rule on real files and folders of
// root and of another user: the same rule as the program's own folders, asked through a handle
// of the entry itself.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ownership.h"
#include "support/temp_dir.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
constexpr uid_t NOBODY = 65534;
using OnPath = Ownership::OnPath;

// Only what root owns and only root may write is out of other users' reach, folder or file; a
// link is open whatever it leads to, and so is a program with a second name. A sticky folder
// (as /tmp) lets others add, but remove or rename only their own: closed above the program,
// open as its folder.
TEST(OwnershipOnPath, WhatUsersOtherThanRootMayChange) {
    if (geteuid() != 0) GTEST_SKIP() << "files of root and of another user need root";
    test::TempDir base;
    fs::permissions(base.path(), static_cast<fs::perms>(0711));
    const auto make = [&](const std::string& name, unsigned mode, uid_t owner, gid_t group, bool folder) {
        const fs::path p = base / name;
        if (folder)
            fs::create_directory(p);
        else
            test::write_file(p, "x");
        EXPECT_EQ(::chown(p.c_str(), owner, group), 0);
        fs::permissions(p, static_cast<fs::perms>(mode));
    };
    make("closed", 0700, 0, 0, true);
    make("open", 0755, 0, 0, true);
    make("group", 0750, 0, NOBODY, true);
    make("group-writable", 0775, 0, 0, true);
    make("everyone", 0777, 0, 0, true);
    make("nobodys", 0755, NOBODY, 0, true);
    make("sticky", 01777, 0, 0, true);
    make("nobodys-sticky", 01777, NOBODY, 0, true);
    make("program", 0755, 0, 0, false);
    make("program-everyone", 0757, 0, 0, false);
    make("program-nobodys", 0755, NOBODY, 0, false);
    make("program-twice", 0755, 0, 0, false);
    fs::create_hard_link(base / "program-twice", base / "open" / "second-name");
    fs::create_symlink(base / "nobodys", base / "link-to-nobodys");
    fs::create_symlink(base / "open", base / "link-to-open");
    fs::create_symlink(base / "program", base / "link-to-program");
    const struct {
        std::string name;
        bool program, folder, above;
    } cases[] = {
        {"closed", true, false, false},        {"open", true, false, false},
        {"group", true, false, false},         {"group-writable", true, true, true},
        {"everyone", true, true, true},        {"nobodys", true, true, true},
        {"sticky", true, true, false},         {"nobodys-sticky", true, true, true},
        {"program", false, true, true},        {"program-everyone", true, true, true},
        {"program-nobodys", true, true, true}, {"program-twice", true, true, true},
        {"link-to-open", true, true, true},    {"link-to-nobodys", true, true, true},
        {"link-to-program", true, true, true}, {"missing", true, true, true},
    };
    Ownership& own = native_ownership();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (base / c.name).string();
        EXPECT_EQ(own.others_may_change(path, OnPath::program), c.program);
        EXPECT_EQ(own.others_may_change(path, OnPath::program_folder), c.folder);
        EXPECT_EQ(own.others_may_change(path, OnPath::above), c.above);
    }
}

}  // namespace
}  // namespace kestrelink::platform

#else
KL_LINUX_ONLY_FILE(OwnershipOnPath, "files of root and of another user, POSIX modes")
#endif
