#include "platform/environment.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrelink::platform
