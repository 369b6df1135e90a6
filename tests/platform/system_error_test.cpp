#include "platform/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kestrelink::platform {
namespace {

TEST(SystemError, Text) {
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace kestrelink::platform
