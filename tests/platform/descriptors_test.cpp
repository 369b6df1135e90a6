// The descriptor limit of the process, raised to what the system allows.
#include "platform/descriptors.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kestrelink {
namespace {

// What the service sizes its bound on connections from: the limit raising leaves in force, the
// same when asked again.
TEST(Descriptors, RaisedLimitIsTheOneInForce) {
    const size_t raised = platform::raise_descriptor_limit();
    EXPECT_GE(raised, 64u);
    EXPECT_EQ(platform::descriptor_limit(), raised);
    EXPECT_EQ(platform::raise_descriptor_limit(), raised);
}

#ifndef _WIN32
TEST(Descriptors, RaisingTakesTheWorkingLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 64)
        GTEST_SKIP() << "no finite hard limit to test against";
    rlimit lowered = before;
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(platform::descriptor_limit(), 64u);

    EXPECT_EQ(platform::raise_descriptor_limit(), before.rlim_max);
    EXPECT_EQ(platform::descriptor_limit(), before.rlim_max);
    EXPECT_EQ(platform::raise_descriptor_limit(), before.rlim_max) << "already raised: unchanged";

    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}
#endif

}  // namespace
}  // namespace kestrelink
