#include "platform/environment.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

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

}  // namespace
}  // namespace kestrelink::platform
