#include "platform/path_segments.h"

#include <gtest/gtest.h>

namespace kestrelink::platform {
namespace {

// A folder is compared and shown without the separators a path may end with, while a root that
// lost its own would name another folder ("C:" is the current folder of drive C).
TEST(PathText, TrailingSeparatorsGoAndARootKeepsItsOwn) {
    struct Case {
        const char* path;
        const char* trimmed;
    };
    const Case cases[] = {
        {"D:\\Фото", "D:\\Фото"},
        {"D:\\Фото\\", "D:\\Фото"},
        {"D:\\Фото\\/\\", "D:\\Фото"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:", "C:"},
        {"/", "/"},
        {"\\\\", "\\\\"},
        {"/home/user/", "/home/user"},
        {"\\\\pc\\share\\", "\\\\pc\\share"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(without_trailing_separators(c.path), c.trimmed) << c.path;
}

}  // namespace
}  // namespace kestrelink::platform
