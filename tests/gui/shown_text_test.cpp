// Another computer's text cut to what a view has room for: escaped as the log escapes it, its
// beginning and end kept around «…», counted in code points as shown, no UTF-8 sequence and no
// escape cut in two.
#include "gui/shown_text.h"

#include <gtest/gtest.h>

#include "support/repeated.h"
#include "util/text.h"

namespace kestrelink::gui {
namespace {

using test::repeated;

TEST(ShownText, ALongTextKeepsItsEndsAroundAnEllipsisWithinTheRoom) {
    struct Case {
        const char* what;
        std::string sent;
        size_t most;
        std::string shown;
    };
    const std::string tag_a = "\U000E0041";
    const std::string woman = "\U0001F469\u200D\U0001F4BB";  // two signs joined by U+200D, which stays
    const Case cases[] = {
        {"a short text shows whole, escaped", "Касса\n1", 48, "Касса\\n1"},
        {"exactly the room", "abcde", 5, "abcde"},
        {"one more than the room", "abcdef", 5, "ab…ef"},
        {"an odd room gives the beginning the extra character", "abcdefgh", 6, "abc…gh"},
        {"Cyrillic is cut by characters, not bytes", repeated("Ш", 5000), 7, "ШШШ…ШШШ"},
        {"the beginning and the end of another computer's name", "PC-BUHGALTERIA-" + repeated("x", 100) + "-KASSA-2",
         20, "PC-BUHGALT…x-KASSA-2"},
        {"escapes count as shown and are never cut in two", repeated("\n", 6), 7, "\\n…\\n"},
        {"an escape wider than a side is left out whole", repeated(tag_a, 3), 12, "…"},
        {"a tag character at the end is shown whole or not at all", "ADMIN" + repeated(tag_a, 5), 32,
         "ADMIN\\U000e0041…\\U000e0041"},
        {"bytes that are no UTF-8 are escaped whole", std::string(10, '\xff'), 9, "\\xff…\\xff"},
        {"a right-to-left override from the middle goes with the middle",
         repeated("a", 10) + "\u202E" + repeated("b", 10), 9, "aaaa…bbbb"},
        {"joined emoji keep their code points", repeated(woman, 10), 8, woman + "\U0001F469…" + woman},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = shown_text(c.sent, c.most);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(cp_length(shown), c.most);
        EXPECT_EQ(one_line(shown), shown);  // nothing raw
    }
}

}  // namespace
}  // namespace kestrelink::gui
