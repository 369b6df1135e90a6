/*
 * Pins down how loosely typed input becomes integers, booleans and lines, with tables of inputs
 * and expected results. `to_int` takes text or a `Json` value and throws `ValidationError` for
 * what it refuses. `to_int_saturating` shares its rules of form but clamps whole numbers that are
 * too large, and `truthy` accepts every kind of value in its table without an error. The failure
 * messages print the offending input, so a broken row can be found from the output.
 */
#include "util/conversions.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "util/errors.h"

namespace kestrelink {
namespace {

TEST(ToInt, TextLikePythonInt) {
    struct Case {
        std::string text;
        long long value;
    };
    // Underscores may stand singly between digits, and digits of different scripts may mix within
    // one number. The smallest value is written as a subtraction because 9223372036854775808 does
    // not fit a `long long` literal.
    const Case cases[] = {
        {"42", 42},
        {" 42 ", 42},
        {"\t-5\n", -5},
        {"+7", 7},
        {"-0012", -12},
        {"1_000", 1000},
        {"\xD9\xA3", 3},  // ARABIC-INDIC DIGIT THREE
        {"٣٤", 34},
        {"１２", 12},       // fullwidth
        {"1٢３", 123},      // scripts mixed
        {"-९", -9},         // Devanagari
        {"\U0001D7D7", 9},  // MATHEMATICAL BOLD DIGIT NINE, beyond the BMP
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
    // An underscore at either end or doubled is refused, and so is a space inside the number.
    // 9223372036854775808 is well formed but one past the largest `long long`.
    const std::string bad[] = {"",       " ",   "+",  "-",  "1.5",  "1e3", "0x10",
                               "12a",    "1 2", "_1", "1_", "1__0", "--1", "9223372036854775808",
                               "восемь", "²",   "Ⅻ",  "½"};  // numbers, but no decimal digits
    for (const auto& b : bad)
        EXPECT_THROW(to_int(b), ValidationError) << b;
}

TEST(ToInt, ErrorTextNamesTheValue) {
    try {
        to_int("порт");
        // Without this a call that returned normally would let the test pass unchecked.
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
    // Fractions of JSON numbers are cut toward zero, so -2.9 gives -2 and -0.5 gives 0.
    const Case cases[] = {
        {Json(8100), 8100}, {Json(" 9101 "), 9101}, {Json(2.9), 2},  {Json(-2.9), -2},
        {Json(true), 1},    {Json(false), 0},       {Json(-0.5), 0}, {Json(1e18), 1000000000000000000LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_int(c.value), c.expected) << c.value.dump();
    // The text "1.0" is refused although the number 2.9 is taken: text must be a whole number in
    // form. 1e19 and 18446744073709551615 are whole but above the `long long` maximum of about
    // 9.22e18.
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

// Past the machine's range a whole number is far out of range, not no number; what to_int
// refuses for its form is still refused.
TEST(ToIntSaturating, WholeNumbersOfAnySize) {
    constexpr long long LOW = std::numeric_limits<long long>::min(), HIGH = std::numeric_limits<long long>::max();
    struct Case {
        Json value;
        long long expected;
    };
    // The sign picks the end: 1e30 gives HIGH, -1e30 gives LOW. Infinity, which `to_int` refuses,
    // clamps as well.
    const Case cases[] = {
        {Json(8100), 8100},
        {Json(" -12 "), -12},
        {Json(2.9), 2},
        {Json(true), 1},
        {Json("99999999999999999999"), HIGH},
        {Json(" -99999999999999999999 "), LOW},
        {Json("1_000_000_000_000_000_000_000"), HIGH},
        {Json(1e30), HIGH},
        {Json(-1e30), LOW},
        {Json(std::numeric_limits<double>::infinity()), HIGH},
        {Json(18446744073709551615ULL), HIGH},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_int_saturating(c.value), c.expected) << c.value.dump();
    // NaN lies on neither side of the range, so there is no end to clamp it to.
    const Json bad[] = {Json(nullptr),
                        Json::array(),
                        Json("abc"),
                        Json("1.5"),
                        Json("1__0"),
                        Json("\xff"
                             "99"),
                        Json(std::numeric_limits<double>::quiet_NaN())};
    // `dump()` throws on invalid UTF-8 by default; the replace handler lets the "\xff" row be
    // printed.
    for (const auto& b : bad)
        EXPECT_THROW(to_int_saturating(b), ValidationError) << b.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(Truthy, RequestValues) {
    struct Case {
        Json value;
        bool expected;
    };
    // Text and containers count by being non-empty, not by what they hold: "0", "false" and an
    // array holding 0 are all true.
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
    // A break ends a line and does not open another, so "a\n" is one line and "\n" is one empty
    // line. CR LF is a single break: in "c\r\r\nd" the first CR ends "c" and the CR LF ends an
    // empty line. Literals are split after hex escapes because an escape swallows following hex
    // digits, as "\x1c" would the "d".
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

}  // namespace
}  // namespace kestrelink
