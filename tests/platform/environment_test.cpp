#include "platform/environment.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#include "support/scoped_env.h"

namespace kestrelink::platform {
namespace {

TEST(Environment, ValueOrEmptyWhenUnset) {
    test::ScopedEnv env;
    env.set("KL_ENVIRONMENT_TEST", "C:\\Users\\Пётр");
    EXPECT_EQ(env_text("KL_ENVIRONMENT_TEST"), "C:\\Users\\Пётр");
    env.set("KL_ENVIRONMENT_TEST", "");
    EXPECT_EQ(env_text("KL_ENVIRONMENT_TEST"), "");
    env.unset("KL_ENVIRONMENT_TEST");
    EXPECT_EQ(env_text("KL_ENVIRONMENT_TEST"), "");
}

#ifdef _WIN32
// The system's own block, as a parent process hands it down: characters that no ANSI code page
// holds arrive whole.
TEST(Environment, ReadsTheSystemsUtf16Block) {
    test::ScopedEnv env;
    env.unset("KL_ENVIRONMENT_TEST");  // restored afterwards
    ASSERT_TRUE(SetEnvironmentVariableW(L"KL_ENVIRONMENT_TEST", L"Пётр \u20ac \u65e5\u672c \U0001F5A8"));
    EXPECT_EQ(env_text("KL_ENVIRONMENT_TEST"), "Пётр € 日本 🖨");
    const std::wstring long_value(5000, L'\u0436');
    ASSERT_TRUE(SetEnvironmentVariableW(L"KL_ENVIRONMENT_TEST", long_value.c_str()));
    std::string want;
    for (int i = 0; i < 5000; ++i)
        want += "ж";
    EXPECT_EQ(env_text("KL_ENVIRONMENT_TEST"), want);
}

// HOME when set, else the profile folder, else the home drive and path.
TEST(Environment, HomeFolderIsHomeElseTheProfile) {
    struct Case {
        const char *home, *profile, *drive, *path, *want;
    } cases[] = {
        {"C:\\Домашняя", "C:\\Users\\Пётр", "D:", "\\Users\\p", "C:\\Домашняя"},
        {"", "C:\\Users\\Пётр", "D:", "\\Users\\p", "C:\\Users\\Пётр"},
        {"", "", "D:", "\\Users\\Пётр", "D:\\Users\\Пётр"},
        {"", "", "D:", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        test::ScopedEnv env;
        env.set("HOME", c.home);
        env.set("USERPROFILE", c.profile);
        env.set("HOMEDRIVE", c.drive);
        env.set("HOMEPATH", c.path);
        EXPECT_EQ(home_dir(), c.want);
    }
}
#else
// HOME when set, else the account's own folder from the user database.
TEST(Environment, HomeFolderIsHomeElseTheAccounts) {
    test::ScopedEnv env;
    env.set("HOME", "/home/пётр");
    EXPECT_EQ(home_dir(), "/home/пётр");
    env.unset("HOME");
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(home_dir(), pw->pw_dir);
}
#endif

}  // namespace
}  // namespace kestrelink::platform
