#include "util/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "support/invisible_code_points.h"
#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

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
        {"ЁЛКА Ёж", "ёлка ёж"},
        {"ПРИНТЕР HP LaserJet", "принтер hp laserjet"},
        {"İ", "i\xCC\x87"},  // dotted capital I: full mapping, not the Turkish one
        {"ΣΑΣ", "σας"},      // final sigma
        {"ẞ Straße", "ß straße"},
        // Sigma is final after a cased letter when no cased letter follows; an apostrophe or a
        // combining mark between does not count.
        {"ΟΔΟΣ", "οδος"},
        {"ΟΔΟΣ.", "οδος."},
        {"Σ", "σ"},
        {"ΑΣ'Β", "ασ'β"},
        {"ΑΣ'", "ας'"},
        {"ΑΣ\u0301", "ας\u0301"},
        {"ǅ", "ǆ"},
        {"\xFF"
         "A",
         "\uFFFD"
         "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lower(c.text), c.lower) << c.text;
    EXPECT_EQ(upper("ёлка straße"), "ЁЛКА STRASSE");
}

TEST(Upper, FullUnicodeMapping) {
    struct Case {
        std::string text, upper;
    };
    const Case cases[] = {
        {"ß", "SS"}, {"ǅ", "Ǆ"},     {"ŉ", "ʼN"},    {"ﬁ", "FI"}, {"İ", "İ"},
        {"ẞ", "ẞ"},  {"σας", "ΣΑΣ"}, {"ё-é", "Ё-É"}, {"", ""},    {"a\xC0", "A\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(upper(c.text), c.upper) << c.text;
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
    const std::pair<size_t, std::string> shortened[] = {{3, "Ё…й"}, {4, "Ёж…й"}, {5, s}, {9, s}};
    for (const auto& [n, want] : shortened)
        EXPECT_EQ(cp_shorten(s, n), want) << n;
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

// What a user named may stand in a log line, never start another: every break a log viewer
// knows (splitlines' kinds included) and every byte that is no UTF-8 is shown as an escape; the
// rest, Cyrillic, Windows paths and other escapes' look-alikes, stays as it was.
TEST(OneLine, EveryLineBreakAndControlIsEscapedAndTheRestKept) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"config.json", "config.json"},
        {"настройки.json", "настройки.json"},
        {"x\n01.01.2024 00:00:00 ERROR подделка", "x\\n01.01.2024 00:00:00 ERROR подделка"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("\x00\x01\x0b\x0c\x1b[31m\x1c\x1d\x1e\x7f", 13),
         "\\x00\\x01\\x0b\\x0c\\x1b[31m\\x1c\\x1d\\x1e\\x7f"},
        {"next\xC2\x85line\xC2\x9B", "next\\x85line\\x9b"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a\\u2028b\\u2029c"},
        {"bad\xff\xC3(\xE2\x82", "bad\\xff\\xc3(\\xe2\\x82"},
        {"C:\\ProgramData\\Kestrelink\\n.json", "C:\\ProgramData\\Kestrelink\\n.json"},
        {"\xC2\xA0\xF0\x9F\x98\x80 \xE2\x80\x8C\xE2\x80\x8D", "\xC2\xA0\xF0\x9F\x98\x80 \xE2\x80\x8C\xE2\x80\x8D"},
        // An override turns the rest of a record around wherever bidirectional text is applied.
        {"FQ-BIDI\xE2\x80\xAE"
         "DROWSSAP",
         "FQ-BIDI\\u202eDROWSSAP"},
        {"\xD8\x9C|\xE2\x80\x8B|\xE2\x80\x8E|\xE2\x80\x8F|\xE2\x80\xAA|\xE2\x80\xAB|\xE2\x80\xAC|\xE2\x80\xAD",
         "\\u061c|\\u200b|\\u200e|\\u200f|\\u202a|\\u202b|\\u202c|\\u202d"},
        {"\xE2\x81\xA0|\xE2\x81\xA6|\xE2\x81\xA7|\xE2\x81\xA8|\xE2\x81\xA9|\xEF\xBB\xBF",
         "\\u2060|\\u2066|\\u2067|\\u2068|\\u2069|\\ufeff"},
        // Their neighbours stay: an Arabic sign, a hyphen, narrow and medium spaces, a ligature.
        {"\xD8\x9B\xE2\x80\x90\xE2\x80\xAF\xE2\x81\x9F\xEF\xBB\xBC",
         "\xD8\x9B\xE2\x80\x90\xE2\x80\xAF\xE2\x81\x9F\xEF\xBB\xBC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one_line(c.text), c.shown) << c.shown;
        EXPECT_EQ(text_lines(one_line(c.text)).size(), 1u) << c.shown;
        for (const std::string& line : splitlines(one_line(c.text)))
            EXPECT_EQ(line, one_line(c.text));
    }
}

// A soft hyphen, an invisible operator, a deprecated shaping control, a shorthand or musical
// format control and above all tag characters hide text as the overrides do: «ADMIN» followed by
// tags spelling «HIDDEN» looks like «ADMIN» alone. Each is escaped, in Python's form for its
// size; the characters around them that a rule by name or block would catch as well stay.
TEST(OneLine, EveryInvisibleFormatCharacterIsEscapedAndItsNeighboursKept) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"Прин\u00ADтер", "Прин\\xadтер"},
        {"a\u180Eb", "a\\u180eb"},
        {"\u2061\u2062\u2063\u2064", "\\u2061\\u2062\\u2063\\u2064"},
        {"\u206A\u206B\u206C\u206D\u206E\u206F", "\\u206a\\u206b\\u206c\\u206d\\u206e\\u206f"},
        {"\U0001BCA0\U0001BCA1\U0001BCA2\U0001BCA3", "\\U0001bca0\\U0001bca1\\U0001bca2\\U0001bca3"},
        {"\U0001D173\U0001D174\U0001D179\U0001D17A", "\\U0001d173\\U0001d174\\U0001d179\\U0001d17a"},
        {"ADMIN\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E",
         "ADMIN\\U000e0048\\U000e0049\\U000e0044\\U000e0044\\U000e0045\\U000e004e"},
        {"\U000E0001\U000E0020\U000E007F", "\\U000e0001\\U000e0020\\U000e007f"},
        // The zero-width non-joiner and joiner spell words and emoji: a technologist is a man, a
        // joiner and a laptop.
        {"\u200C\u200D\U0001F468\u200D\U0001F4BB", "\u200C\u200D\U0001F468\u200D\U0001F4BB"},
        {"Склад №2, ёлка", "Склад №2, ёлка"},
        // Format characters a viewer draws: the Arabic number sign, the Syriac abbreviation mark,
        // the interlinear annotation marks, the Kaithi number sign, Egyptian hieroglyph joiners.
        {"\u0600\u070F\uFFF9\uFFFB\U000110BD\U00013430", "\u0600\u070F\uFFF9\uFFFB\U000110BD\U00013430"},
        // Just outside the ranges.
        {"\u00AC\u00AE\u180A\u200A\u2070\uFEFC\U0001BC9F\U0001D172\U0001D17B",
         "\u00AC\u00AE\u180A\u200A\u2070\uFEFC\U0001BC9F\U0001D172\U0001D17B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(one_line(c.text), c.shown) << c.shown;
}

// Variation selectors carry a byte each behind a name that looks plain: six of them after
// «VS-ADMIN» spell «HIDDEN», and no viewer draws one. So do the Hangul fillers, the combining
// grapheme joiner and the code points Unicode keeps for more invisible ones. Each is escaped; only
// one text or emoji presentation selector right after a character that shows stays, so that a
// heart stays red and an emoji sequence whole.
TEST(OneLine, EveryInvisibleCodePointIsEscapedButOnePresentationSelectorAfterWhatShows) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        // 'H', 'I', 'D', 'D', 'E', 'N' as variation selectors 17-256 stand for bytes 16-255.
        {"VS-ADMIN\U000E0138\U000E0139\U000E0134\U000E0134\U000E0135\U000E013E",
         "VS-ADMIN\\U000e0138\\U000e0139\\U000e0134\\U000e0134\\U000e0135\\U000e013e"},
        // Variation selectors 1-16 stand for bytes 0-15.
        {"VS-ADMIN\uFE04\uFE08\uFE04\uFE09", "VS-ADMIN\\ufe04\\ufe08\\ufe04\\ufe09"},
        {"A\uFE00\uFE01\uFE0D", "A\\ufe00\\ufe01\\ufe0d"},
        {"\u8FBB\U000E0100\U000E01EF", "\u8FBB\\U000e0100\\U000e01ef"},
        {"\u1820\u180B\u180C\u180D\u180F", "\u1820\\u180b\\u180c\\u180d\\u180f"},
        // A presentation selector after a character that shows stays, once.
        {"\u2764\uFE0F", "\u2764\uFE0F"},
        {"\u263A\uFE0E", "\u263A\uFE0E"},
        {"A\uFE0F", "A\uFE0F"},
        {"\u2764\uFE0F\uFE0F", "\u2764\uFE0F\\ufe0f"},
        {"\u2764\uFE0F\uFE0F\uFE0F\uFE0E", "\u2764\uFE0F\\ufe0f\\ufe0f\\ufe0e"},
        {"\u2764\uFE0E\uFE0F", "\u2764\uFE0E\\ufe0f"},
        // Not after nothing, white space, an escape, a joiner or another invisible code point.
        {"\uFE0F\u2764", "\\ufe0f\u2764"},
        {"x \uFE0F|\u3000\uFE0E", "x \\ufe0f|\u3000\\ufe0e"},
        {"x\t\uFE0F|\n\uFE0F|\xff\uFE0F|\u202E\uFE0F", "x\\t\\ufe0f|\\n\\ufe0f|\\xff\\ufe0f|\\u202e\\ufe0f"},
        {"\u2764\u200D\uFE0F|\u2764\u200C\uFE0F", "\u2764\u200D\\ufe0f|\u2764\u200C\\ufe0f"},
        {"\u3164\uFE0F|\uFE00\uFE0F|\U000E0041\uFE0F", "\\u3164\\ufe0f|\\ufe00\\ufe0f|\\U000e0041\\ufe0f"},
        // Emoji sequences stay whole: a heart on fire, a family, a rainbow flag, a keycap.
        {"\u2764\uFE0F\u200D\U0001F525", "\u2764\uFE0F\u200D\U0001F525"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {"\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"#\uFE0F\u20E3", "#\uFE0F\u20E3"},
        // Hangul fillers make a name look empty or padded; the combining grapheme joiner and the
        // Khmer inherent vowels show nothing.
        {"\u115F\u1160|\u3164|\uFFA0", "\\u115f\\u1160|\\u3164|\\uffa0"},
        {"ADMIN\u3164\u3164", "ADMIN\\u3164\\u3164"},
        {"a\u034Fb\u17B4\u17B5", "a\\u034fb\\u17b4\\u17b5"},
        // Unassigned, kept for more invisible characters.
        {"\u2065|\uFFF0|\uFFF8", "\\u2065|\\ufff0|\\ufff8"},
        {"\U000E0000|\U000E0002|\U000E001F|\U000E0080|\U000E00FF|\U000E01F0|\U000E0FFF",
         "\\U000e0000|\\U000e0002|\\U000e001f|\\U000e0080|\\U000e00ff|\\U000e01f0|\\U000e0fff"},
        // Their neighbours show and stay, a presentation selector after them too.
        {"\u034E\u0350\u115E\u1161\u17B3\u17B6\u180A\u1810\u3163\u3165\uFDFF\uFE10\uFF9F\uFFA1\uFFEF\uFFF9"
         "\U000E1000\uFE0F",
         "\u034E\u0350\u115E\u1161\u17B3\u17B6\u180A\u1810\u3163\u3165\uFDFF\uFE10\uFF9F\uFFA1\uFFEF\uFFF9"
         "\U000E1000\uFE0F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one_line(c.text), c.shown) << c.shown;
        // A text shown once more, as the log does with a record that quotes an escaped name, stays
        // as it is: a selector kept still follows what shows.
        EXPECT_EQ(one_line(c.shown), c.shown) << c.shown;
    }
}

// No character besides the line breaks, the controls and the invisible code points is touched, in
// any plane, alone or after a letter; after a letter, a presentation selector stays too.
TEST(OneLine, EveryOtherCharacterStaysAsItIs) {
    const auto escaped = [](char32_t c) {
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || test::invisible(c);
    };
    size_t count = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string raw = encode_utf8(c), shown = one_line(raw), after_letter = one_line("\u0436" + raw);
        if (escaped(c)) {
            ++count;
            EXPECT_TRUE(shown.starts_with("\\") && shown.find(raw) == std::string::npos)
                << std::hex << static_cast<unsigned>(c) << " " << shown;
        } else {
            EXPECT_EQ(shown, raw) << std::hex << static_cast<unsigned>(c);
        }
        const bool selector = c == test::TEXT_STYLE || c == test::EMOJI_STYLE;
        EXPECT_EQ(after_letter, "\u0436" + (selector ? raw : shown)) << std::hex << static_cast<unsigned>(c);
    }
    // 65 controls, 2 separators and 4,172 invisible code points (the joiners stay).
    EXPECT_EQ(count, 4239u);
}

TEST(TextLines, OnlyTheBreaksOfATextFile) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\rc\r\r\nd\n\ne", {"a", "b", "c", "", "d", "", "e"}},
        // The further breaks of splitlines stay inside the line: a printer name may hold them.
        {"a\vb\fc\x1c"
         "d\xC2\x85"
         "e\xE2\x80\xA8"
         "f\n",
         {"a\vb\fc\x1c"
          "d\xC2\x85"
          "e\xE2\x80\xA8"
          "f"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_lines(c.text), c.lines) << c.text;
}

TEST(SplitRuns, RunsOfSeparatorsCutAndNoEmptyPieces) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {}},
        {" \xC2\xA0\xE3\x80\x80 ", {}},
        {"a", {"a"}},
        {"  a \t\n b  ", {"a", "b"}},
        {"a\u00a0b\u2009c", {"a", "b", "c"}},
        // A broken sequence belongs to its piece; U+200B is no white space.
        {"\xC2 \xFF"
         "a\u200bb",
         {"\xC2",
          "\xFF"
          "a\u200bb"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_runs(c.text, is_space), c.pieces) << c.text;
}

TEST(Digits, AllDigitsAndHexValues) {
    for (const char* yes : {"0", "0123456789", "00"})
        EXPECT_TRUE(all_digits(yes)) << yes;
    for (const char* no : {"", " 1", "1 ", "+1", "-1", "1.0", "\xD9\xA3", "x"})
        EXPECT_FALSE(all_digits(no)) << no;
    const std::string hex = "0123456789abcdefABCDEF";
    for (size_t i = 0; i < hex.size(); ++i)
        EXPECT_EQ(hex_value(hex[i]), i < 16 ? static_cast<int>(i) : static_cast<int>(i) - 6) << hex[i];
    for (char c : std::string("gG/:@` \xff"))
        EXPECT_EQ(hex_value(c), -1) << static_cast<int>(c);
}

}  // namespace
}  // namespace kestrelink
