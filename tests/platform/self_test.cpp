#include "platform/self.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrelink::platform {
namespace {

TEST(Self, ExecutablePath) {
    std::string path = self().executable_path();
    EXPECT_TRUE(path.ends_with("/platform_self_test")) << path;
}

}  // namespace
}  // namespace kestrelink::platform
