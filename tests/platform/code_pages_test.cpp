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

// The upper half outside the letters, where the two code pages and the systems' tables of them
// part: console frames in 866, typographic signs in 1251.
TEST(CodePages, SignsOfTheUpperHalf) {
    struct Case {
        std::string bytes, oem, ansi;
    } cases[] = {
        {"\xb0\xc9\xcd", "░╔═", "°ЙН"},
        {"\x80\x88\x96", "АИЦ", "Ђ€–"},
        {"\xfc\xff", "№\u00a0", "ья"},
        {"\xa0\x98\x9f", "аШЯ", "\u00a0\uFFFDџ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        EXPECT_EQ(decode_oem(c.bytes), c.oem);
        EXPECT_EQ(decode_ansi(c.bytes), c.ansi);
    }
}

}  // namespace
}  // namespace kestrelink::platform
