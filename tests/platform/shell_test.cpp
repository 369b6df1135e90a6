// The desktop's opener: xdg-open from PATH, started without waiting; none there is an error.
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

TEST(Shell, OpensThePathWithXdgOpenFromPath) {
    test::TempDir tmp;
    test::ScopedEnv env;
    // The opener notes its arguments once it has been started apart from us.
    test::write_stand_in(tmp / "bin", "xdg-open",
                         "#!/bin/sh\nprintf '%s|' \"$@\" > '" + (tmp / "args").string() + ".part'\n" + "mv '" +
                             (tmp / "args").string() + ".part' '" + (tmp / "args").string() + "'\n");
    test::put_first_on_path(env, tmp / "bin");
    const std::string path = (tmp / "папка с пробелом").string();
    native_shell().open(path);
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(tmp / "args"); }));
    EXPECT_EQ(test::read_file(tmp / "args"), path + "|");
}

TEST(Shell, NoOpenerOnPathIsAnOsError) {
    test::TempDir tmp;
    test::ScopedEnv env;
    env.set("PATH", (tmp / "empty").string());
    try {
        native_shell().open(tmp.str());
        FAIL() << "no error";
    } catch (const OsError& e) {
        EXPECT_EQ(e.code, ENOENT);
    }
}

}  // namespace
}  // namespace kestrelink::platform
