/*
 * Pins down the exact bytes json_dump writes, and what json_parse accepts, refuses and says when
 * it refuses. Dumping is checked over a sample document, real numbers and string escapes; reading
 * over byte order marks, bad UTF-8, fault positions and nesting depth. Refusals are expected as
 * ValidationError, with the message compared word for word where it matters, so rewording one
 * means changing the tables here. The last part holds the cost computed from raw text to the cost
 * computed from the parsed tree.
 */
#include "util/json.h"

#include <gtest/gtest.h>

#include "support/error_text.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using test::error_text;

// Holds each kind of value, with empty and nested containers. The expected texts list the keys in
// this order, so moving or adding one means editing them all. It is read by Json::parse directly,
// which keeps the dump tests independent of json_parse.
Json sample() {
    return Json::parse(R"({"имя": "Принтер «Ёлка»", "пусто": {}, "список": [], "n": 42, "x": 1.5, "вкл": true,
                           "выкл": false, "ничего": null, "вложено": {"a": [1, -2]}})");
}

TEST(JsonDump, ThreeFormsByteExact) {
    struct Case {
        JsonForm form;
        std::string expected;
    };
    // Indentation is depth times the step: the elements of "a" lie three levels down and get 3
    // spaces at step 1, 6 at step 2. Empty containers stay closed up as {} and [] even when
    // indented.
    const Case cases[] = {
        {{},
         R"({"имя": "Принтер «Ёлка»", "пусто": {}, "список": [], "n": 42, "x": 1.5, "вкл": true, "выкл": false, )"
         R"("ничего": null, "вложено": {"a": [1, -2]}})"},
        {{.indent = 1},
         "{\n \"имя\": \"Принтер «Ёлка»\",\n \"пусто\": {},\n \"список\": [],\n \"n\": 42,\n \"x\": 1.5,\n"
         " \"вкл\": true,\n \"выкл\": false,\n \"ничего\": null,\n \"вложено\": {\n  \"a\": [\n   1,\n   -2\n  ]\n"
         " }\n}"},
        {{.indent = 2},
         "{\n  \"имя\": \"Принтер «Ёлка»\",\n  \"пусто\": {},\n  \"список\": [],\n  \"n\": 42,\n  \"x\": 1.5,\n"
         "  \"вкл\": true,\n  \"выкл\": false,\n  \"ничего\": null,\n  \"вложено\": {\n    \"a\": [\n      1,\n"
         "      -2\n    ]\n  }\n}"},
        {{.ascii = true},
         R"({"\u0438\u043c\u044f": "\u041f\u0440\u0438\u043d\u0442\u0435\u0440 \u00ab\u0401\u043b\u043a\u0430\u00bb", )"
         R"("\u043f\u0443\u0441\u0442\u043e": {}, "\u0441\u043f\u0438\u0441\u043e\u043a": [], "n": 42, "x": 1.5, )"
         R"("\u0432\u043a\u043b": true, "\u0432\u044b\u043a\u043b": false, )"
         R"("\u043d\u0438\u0447\u0435\u0433\u043e": null, "\u0432\u043b\u043e\u0436\u0435\u043d\u043e": {"a": [1, -2]}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_dump(sample(), c.form), c.expected) << "indent " << c.form.indent;
    }
}

TEST(JsonDump, ConfigDocumentIndentTwoCrLf) {
    Json config = Json::parse(R"({"panel_port": 8100, "printers": {"HP LaserJet": {"enabled": true, "port": 9101,
                                  "title": "Бухгалтерия"}}, "allow_from": [], "scan_extra": ""})");
    // With crlf each line break is two bytes, and none follows the closing brace.
    EXPECT_EQ(
        json_dump(config, {.indent = 2, .crlf = true}),
        "{\r\n  \"panel_port\": 8100,\r\n  \"printers\": {\r\n    \"HP LaserJet\": {\r\n      \"enabled\": true,\r\n"
        "      \"port\": 9101,\r\n      \"title\": \"Бухгалтерия\"\r\n    }\r\n  },\r\n  \"allow_from\": [],\r\n"
        "  \"scan_extra\": \"\"\r\n}");
}

TEST(JsonDump, RealNumbersAsShortestRoundTrip) {
    struct Case {
        double value;
        const char* text;
    };
    // The digits are the fewest that read back to the same double. Whole numbers keep ".0", so
    // they stay reals when read again, and negative zero keeps its sign. Plain notation still
    // serves 1e15 and 0.0001; 1e16 and 1.5e-5 go over to an exponent, written with a sign and at
    // least two digits.
    const Case cases[] = {
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e22, "1e+22"},
        {0.0001, "0.0001"},
        {1.5e-5, "1.5e-05"},
        {-2.5e-7, "-2.5e-07"},
        {-0.0, "-0.0"},
        {1.0 / 3, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456789.125, "123456789.125"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_dump(Json(c.value)), c.text) << c.text;
}

TEST(JsonDump, StringEscapes) {
    const std::string s = "Ё😀\x01\x7f\"\\\n\r\t\b\f/";
    // By default only the quote, the backslash and control characters below 0x20 are escaped; 0x7f
    // and the slash pass through as they are.
    EXPECT_EQ(json_dump(Json(s)), "\"Ё😀\\u0001\x7f\\\"\\\\\\n\\r\\t\\b\\f/\"");
    // In ascii form 0x7f is escaped too, and a character beyond U+FFFF becomes a surrogate pair.
    // For U+1F600, subtracting 0x10000 leaves 0xF600, whose upper ten bits 0x3D give d83d and
    // lower ten bits 0x200 give de00.
    EXPECT_EQ(json_dump(Json(s), {.ascii = true}), R"("\u0401\ud83d\ude00\u0001\u007f\"\\\n\r\t\b\f/")");
}

TEST(JsonDump, BadUtf8InTextIsReplacedNotFatal) {
    // The literal is split after \xff because a hex escape takes every hex digit that follows, and
    // "b" is one. The bad byte comes out as EF BF BD, the replacement character U+FFFD.
    EXPECT_EQ(json_dump(Json(std::string("a\xff"
                                         "b"))),
              "\"a\xEF\xBF\xBD"
              "b\"");
}

TEST(JsonParse, ByteOrderMarkFollowsCallersChoice) {
    const std::string with_bom = "\xEF\xBB\xBF{\"a\": 1}";
    EXPECT_THROW(json_parse(with_bom), ValidationError);
    EXPECT_THROW(json_parse(with_bom, false), ValidationError);
    // Permission to skip the mark does not demand one: the same call also reads text without it.
    EXPECT_EQ(json_parse(with_bom, true)["a"], 1);
    EXPECT_EQ(json_parse("{\"a\": 1}", true)["a"], 1);
}

TEST(JsonParse, RefusesInvalidUtf8) {
    const std::string cases[] = {
        "{\"a\": \"\xff\"}",          // stray byte
        "{\"a\": \"\xc0\xaf\"}",      // overlong "/"
        "{\"a\": \"\xed\xa0\x80\"}",  // encoded surrogate
        "{\"a\": \"\xd0\"}",          // cut sequence
        "{\"\xd0\x01\": 1}",          // bad continuation in a key
    };
    for (const auto& c : cases) {
        // A text that is accepted is recorded as a failure and the loop goes on, so one run
        // reports every bad row.
        try {
            json_parse(c);
            ADD_FAILURE() << "accepted: " << c;
        } catch (const ValidationError& e) {
            // The message goes into logs and replies: it must be valid text itself.
            EXPECT_TRUE(is_valid_utf8(e.what())) << e.what();
        }
    }
}

// Every reader of outside JSON passes this text on to the user: where the text stops being JSON
// (lines from 1, columns in characters from 1) and why.
TEST(JsonParse, UnreadableTextSaysWhereAndWhy) {
    const std::string cut = "текст оборвался", not_utf8 = "байты не в UTF-8";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"empty", "", "строка 1, столбец 1 — " + cut},
        {"only blanks", " \r\n ", "строка 2, столбец 2 — " + cut},
        {"cut after a key", "{\"a\": ", "строка 1, столбец 7 — " + cut},
        {"cut inside a text", "{\"a\": \"Кух", "строка 1, столбец 11 — " + cut},
        {"cut inside a word", "[tru", "строка 1, столбец 5 — " + cut},
        {"garbage", "<html>", "строка 1, столбец 1 — неожиданный символ «<»"},
        {"a wrong word", "{\"a\": tru}", "строка 1, столбец 10 — неожиданный символ «}»"},
        {"more after the value", "{} x", "строка 1, столбец 4 — неожиданный символ «x»"},
        {"an unquoted word on the second line", "{\n  \"имя\": Кухня\n}",
         "строка 2, столбец 10 — неожиданный символ «К»"},
        {"a control character", "[1,\x01]", "строка 1, столбец 4 — неожиданный символ U+0001"},
        {"a tab inside a text", "[\"a\tb\"]", "строка 1, столбец 4 — управляющий символ внутри строки"},
        {"a stray byte", "\xff", "строка 1, столбец 1 — " + not_utf8},
        {"a character before a stray byte", "{} x\x80", "строка 1, столбец 4 — неожиданный символ «x»"},
        {"a letter before a stray byte", "{} ж\x80", "строка 1, столбец 4 — неожиданный символ «ж»"},
        {"a stray byte inside a text", "[\"ё\xff\"]", "строка 1, столбец 4 — " + not_utf8},
        {"a cut sequence in a key", "{\"\xd0\x01\": 1}", "строка 1, столбец 4 — " + not_utf8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text<ValidationError>([&] { json_parse(c.text); }), "JSON не читается: " + c.error) << c.what;
    }
    // This number is well formed but exceeds the largest double, about 1.8e308. Its message, like
    // the one for the byte order mark, names no line or column.
    EXPECT_EQ(error_text<ValidationError>([] { json_parse("[1e999]"); }), "JSON не читается: число вне пределов");
    EXPECT_EQ(error_text<ValidationError>([] { json_parse("\xEF\xBB\xBF{}"); }),
              "JSON не читается: в начале метка порядка байтов (BOM)");
}

// Mixed alternates the two kinds, with an array outermost.
enum class Shape { Arrays, Objects, Mixed };

// `levels` containers, each holding the next, with a value at the bottom.
std::string nested(int levels, Shape shape) {
    // Closing brackets are gathered from the outside in and reversed at the end. Two mixed levels
    // open as [{"k": and gather ]}, which gives [{"k": 1}]. The space after the colon matches
    // json_dump's default form, since the nesting test compares the text with its own dump. Zero
    // levels give the bare 1.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        const bool array = shape == Shape::Arrays || (shape == Shape::Mixed && i % 2 == 0);
        open += array ? "[" : "{\"k\": ";
        close += array ? ']' : '}';
    }
    return open + "1" + std::string(close.rbegin(), close.rend());
}

TEST(JsonParse, NestingIsBoundedAtSixtyFourLevels) {
    const std::string too_deep = "JSON вложен глубже 64 уровней";
    struct Case {
        std::string what, text;
        std::string error;  // empty: read, and written back the same
    };
    // Arrays and objects count towards one shared limit, which the mixed rows prove. The huge rows
    // also need the reader to stop at the limit, since descending a level of calls for each
    // bracket could exhaust the stack.
    const Case cases[] = {
        {"a bare value", nested(0, Shape::Arrays), ""},
        {"one level", nested(1, Shape::Objects), ""},
        {"64 arrays", nested(64, Shape::Arrays), ""},
        {"64 objects", nested(64, Shape::Objects), ""},
        {"64 mixed", nested(64, Shape::Mixed), ""},
        {"65 arrays", nested(65, Shape::Arrays), too_deep},
        {"65 objects", nested(65, Shape::Objects), too_deep},
        {"65 mixed", nested(65, Shape::Mixed), too_deep},
        {"32000 arrays", nested(32000, Shape::Arrays), too_deep},
        {"32000 objects", nested(32000, Shape::Objects), too_deep},
        {"a million arrays", nested(1000000, Shape::Arrays), too_deep},
        // Found before the missing end would be.
        {"100 unclosed", std::string(100, '['), too_deep},
        // Brackets inside a text are no nesting.
        {"brackets in a text", "[\"" + std::string(1000, '[') + "\"]", ""},
    };
    for (const Case& c : cases) {
        // One body serves both outcomes. A row that should fail but is read trips the check
        // against the empty text, and a row that should be read but throws has its message
        // compared with the empty text.
        try {
            const Json v = json_parse(c.text);
            EXPECT_EQ(c.error, "") << c.what;
            EXPECT_EQ(json_dump(v), c.text) << c.what;
        } catch (const ValidationError& e) {
            EXPECT_EQ(e.what(), c.error) << c.what;
        }
    }
}

// The cost of a text, worked out without reading it into a tree, is the cost of that tree.
TEST(JsonParse, TheCostOfATextIsTheCostOfItsTree) {
    // Builds an array of 20000 zeros without spaces: 2 + 19999 * 2 + 1 = 40001 bytes.
    std::string zeros = "[0";
    for (int i = 1; i < 20000; ++i)
        zeros += ",0";
    zeros += "]";
    const std::string texts[] = {
        "0",  R"("Принтер")", "[]", "{}", R"([0, "a", [[]], {"k": {"": null}}, 1.5, -2, true])", json_dump(sample()),
        zeros};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(json_text_cost(text), json_cost(json_parse(text)));
    }
    // The sum is three nodes, for the object, its key and its string, plus the 2 + 3 bytes of "ab"
    // and "cde".
    EXPECT_EQ(json_cost(Json::parse(R"({"ab": "cde"})")), 3 * JSON_NODE_COST + 5);
    // Forty thousand bytes that read to twenty thousand values.
    EXPECT_EQ(json_text_cost(zeros), 20001 * JSON_NODE_COST);
    // Not JSON: what came before the fault.
    EXPECT_EQ(json_text_cost("[0, 0, x"), 3 * JSON_NODE_COST);
}

TEST(JsonParse, KeepsKeyOrderAndReadsNonAscii) {
    // Sorting by bytes would give b, а, я, the exact reverse, so a container that sorts its keys
    // cannot pass.
    Json v = json_parse(R"({"я": 1, "а": [true, null, 2.5], "b": "Ёж"})");
    EXPECT_EQ(json_dump(v), R"({"я": 1, "а": [true, null, 2.5], "b": "Ёж"})");
    EXPECT_THROW(json_parse("{\"a\": 1"), ValidationError);
    EXPECT_THROW(json_parse(""), ValidationError);
}

}  // namespace
}  // namespace kestrelink
