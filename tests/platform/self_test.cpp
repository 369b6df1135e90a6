#include "platform/self.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrelink::platform {
namespace {

TEST(Self, ExecutablePath) {
    std::string path = self().executable_path();
#ifdef _WIN32
    // The full name with its drive, as the service registers it with the scheduler.
    EXPECT_TRUE(path.ends_with("\\platform_self_test.exe")) << path;
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
#else
    EXPECT_TRUE(path.ends_with("/platform_self_test")) << path;
#endif
}

}  // namespace
}  // namespace kestrelink::platform
