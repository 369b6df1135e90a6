#include "platform/code_pages.h"

#include <gtest/gtest.h>

namespace kestrelink::platform {
namespace {

TEST(CodePages, OemAndAnsi) {
    EXPECT_EQ(decode_oem("\x8f\xe0\xa8\xa2\xa5\xe2 \xf0"), "Привет Ё");
    EXPECT_EQ(decode_ansi("\xcf\xf0\xe8\xe2\xe5\xf2 \xa8 \xb9"), "Привет Ё №");
    EXPECT_EQ(decode_ansi("a\x98"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");  // the one byte CP1251 leaves empty
    EXPECT_EQ(decode_oem(""), "");
}

}  // namespace
}  // namespace kestrelink::platform
