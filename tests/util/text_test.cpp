#include "util/text.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace kestrelink {
namespace {

TEST(ToInt, TextLikePythonInt) {
    struct Case {
        std::string text;
        long long value;
    };
    const Case cases[] = {
        {"42", 42},
        {" 42 ", 42},
        {"\t-5\n", -5},
        {"+7", 7},
        {"-0012", -12},
        {"1_000", 1000},
        {"\xD9\xA3", 3},  // ARABIC-INDIC DIGIT THREE
        {"\xC2\xA0"
         "8100\xE3\x80\x80",
         8100},  // no-break space and ideographic space around
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", -9223372036854775807LL - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_int(c.text), c.value) << c.text;
}

TEST(ToInt, RefusesWhatIntRefuses) {
    const std::string bad[] = {"",      " ",   "+",  "-",  "1.5",  "1e3", "0x10",
                               "12a",   "1 2", "_1", "1_", "1__0", "--1", "9223372036854775808",
                               "восемь"};
    for (const auto& b : bad)
        EXPECT_THROW(to_int(b), ValidationError) << b;
}

TEST(ToInt, ErrorTextNamesTheValue) {
    try {
        to_int("порт");
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_STREQ(e.what(), "не целое число: «порт»");
    }
}

TEST(ToInt, JsonValues) {
    struct Case {
        Json value;
        long long expected;
    };
    const Case cases[] = {
        {Json(8100), 8100}, {Json(" 9101 "), 9101}, {Json(2.9), 2},  {Json(-2.9), -2},
        {Json(true), 1},    {Json(false), 0},       {Json(-0.5), 0}, {Json(1e18), 1000000000000000000LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_int(c.value), c.expected) << c.value.dump();
    const Json bad[] = {Json(nullptr),
                        Json::array(),
                        Json::object(),
                        Json("1.0"),
                        Json(1e19),
                        Json(std::numeric_limits<double>::quiet_NaN()),
                        Json(std::numeric_limits<double>::infinity()),
                        Json(18446744073709551615ULL)};
    for (const auto& b : bad)
        EXPECT_THROW(to_int(b), ValidationError) << b.dump();
}

TEST(Truthy, RequestValues) {
    struct Case {
        Json value;
        bool expected;
    };
    const Case cases[] = {
        {Json(false), false},
        {Json(nullptr), false},
        {Json(0), false},
        {Json(0.0), false},
        {Json(-0.0), false},
        {Json(""), false},
        {Json::array(), false},
        {Json::object(), false},
        {Json(true), true},
        {Json(1), true},
        {Json(-1), true},
        {Json(0.5), true},
        {Json("0"), true},
        {Json("false"), true},
        {Json(" "), true},
        {Json::array({0}), true},
        {Json::parse(R"({"a": null})"), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truthy(c.value), c.expected) << c.value.dump();
}

TEST(Splitlines, EveryLineBreakKind) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\rc\r\r\nd", {"a", "b", "c", "", "d"}},
        {"a\vb\fc\x1c"
         "d\x1d"
         "e\x1e"
         "f",
         {"a", "b", "c", "d", "e", "f"}},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         {"a", "b", "c", "d"}},
        {"строка\x1f"
         "тот же\xC2\xA0ряд",
         {"строка\x1f"
          "тот же\xC2\xA0ряд"}},  // unit separator and no-break space are no line breaks
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitlines(c.text), c.lines) << c.text;
}

TEST(Strip, UnicodeWhiteSpace) {
    EXPECT_EQ(strip(" \xE3\x80\x80\xC2\xA0 x y\xE2\x80\x89\x1f\xC2\x85 "), "x y");
    EXPECT_EQ(strip("\xE2\x80\x8B"
                    "a"),
              "\xE2\x80\x8B"
              "a");  // zero-width space is not white space
    EXPECT_EQ(lstrip("  a  "), "a  ");
    EXPECT_EQ(rstrip("  a  "), "  a");
}

TEST(Lower, FullUnicodeMapping) {
    struct Case {
        std::string text, lower;
    };
    const Case cases[] = {
        {"ЁЛКА Ёж", "ёлка ёж"},   {"ПРИНТЕР HP LaserJet", "принтер hp laserjet"},
        {"İ", "i\xCC\x87"},  // dotted capital I: full mapping, not the Turkish one
        {"ΣΑΣ", "σας"},      // final sigma
        {"ẞ Straße", "ß straße"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lower(c.text), c.lower) << c.text;
    EXPECT_EQ(upper("ёлка straße"), "ЁЛКА STRASSE");
}

TEST(CodePoints, CutNeverBreaksASequence) {
    const std::string s = "Ёж😀x\xD0\xB9";  // Ё (2 bytes), ж (2), 😀 (4), x (1), й (2)
    EXPECT_EQ(cp_length(s), 5u);
    struct Case {
        size_t n;
        std::string left, right;
    };
    const Case cases[] = {
        {0, "", ""}, {1, "Ё", "й"}, {2, "Ёж", "xй"}, {3, "Ёж😀", "😀xй"}, {4, "Ёж😀x", "ж😀xй"}, {5, s, s}, {9, s, s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp_left(s, c.n), c.left) << c.n;
        EXPECT_EQ(cp_right(s, c.n), c.right) << c.n;
        EXPECT_TRUE(is_valid_utf8(cp_left(s, c.n)));
        EXPECT_TRUE(is_valid_utf8(cp_right(s, c.n)));
    }
    EXPECT_EQ(pad_right("Ёж", 4), "Ёж  ");
    EXPECT_EQ(pad_left("😀", 3, U'·'), "··😀");
    EXPECT_EQ(pad_right("длинный", 3), "длинный");
}

TEST(Utf8, LossyDecodingOneReplacementPerMaximalSubpart) {
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes, text;
    };
    const Case cases[] = {
        {"Ёж", "Ёж"},
        {"a\xF0\x80\x80"
         "b",
         "a" + R + R + R + "b"},  // F0 80: second byte out of range
        {"b\xE2\x82"
         "c",
         "b" + R + "c"},              // cut three-byte sequence: one subpart
        {"\xED\xA0\x80", R + R + R},  // surrogate
        {"\xF4\x90"
         "e",
         R + R + "e"},           // above U+10FFFF
        {"\xC0\xAF", R + R},     // overlong
        {"z\xE2\x82", "z" + R},  // cut at the end
        {"\xF0\x9F\x98", R},     // cut emoji
        {"\xFF\xFE", R + R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
    }
}

TEST(Encodings, HtmlBase64Utf16Hex) {
    EXPECT_EQ(html_escape("<a href=\"x\">Tom & 'Ёж'</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#x27;Ёж&#x27;&lt;/a&gt;");
    struct Case {
        std::string bytes, b64, b64url;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg=="},
        {"fo", "Zm8=", "Zm8="},
        {"foo", "Zm9v", "Zm9v"},
        {"\xfb\xff\xbf", "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.b64);
        EXPECT_EQ(base64url_encode(c.bytes), c.b64url);
        EXPECT_EQ(base64_decode(c.b64), c.bytes);
    }
    for (const char* bad : {"Zg=", "Z", "Zm9v!", "Zg==Zg==", "Z==="})
        EXPECT_THROW(base64_decode(bad), ValidationError) << bad;
    EXPECT_EQ(utf16le("AЁ😀"), std::string("A\0\x01\x04\x3d\xd8\x00\xde", 8));
    EXPECT_EQ(hex_encode(std::string("\x00\xab\xff", 3)), "00abff");
}

}  // namespace
}  // namespace kestrelink
