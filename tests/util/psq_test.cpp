#include "util/psq.h"

#include <gtest/gtest.h>

#include "support/ps_literal.h"

namespace kestrelink {
namespace {

using test::read_ps_literal;

TEST(Psq, QuotesEveryKindOfSingleQuote) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "''"},
        {"O'Brien", "'O''Brien'"},
        {"Кухня’s", "'Кухня’’s'"},
        {"‘a‚b‛", "'‘‘a‚‚b‛‛'"},
        {"$env:x `n \"q\"", "'$env:x `n \"q\"'"},
        {"“двойные”", "'“двойные”'"},  // U+201C/U+201D are not single quotes
        {"''", "''''''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_psq(c.in), c.out) << c.in;
        // PowerShell reads the whole literal back as the text, and nothing of the text outside it.
        auto back = read_ps_literal(c.out + " -Force");
        ASSERT_TRUE(back) << c.in;
        EXPECT_EQ(back->value, c.in);
        EXPECT_EQ(back->end, c.out.size()) << c.in;
    }
    EXPECT_EQ(_psq(9100LL), "'9100'");
    EXPECT_EQ(_psq(-1LL), "'-1'");
}

// Base64 of the script's UTF-16LE bytes, as Windows PowerShell reads -EncodedCommand; the
// values were made with iconv and base64.
TEST(EncodedPsArgv, CarriesTheScriptAsBase64OfUtf16) {
    struct Case {
        std::string script, encoded;
    } cases[] = {
        {"Get-Date", "RwBlAHQALQBEAGEAdABlAA=="},
        {"Write-Output 'Ёж’'\n", "VwByAGkAdABlAC0ATwB1AHQAcAB1AHQAIAAnAAEENgQZICcACgA="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encoded_ps_argv(c.script),
                  (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive", "-OutputFormat", "Text",
                                            "-EncodedCommand", c.encoded}))
            << c.script;
}

TEST(PsLines, EndsEveryLineWithALineFeed) {
    EXPECT_EQ(ps_lines({}), "");
    EXPECT_EQ(ps_lines({""}), "\n");
    EXPECT_EQ(ps_lines({"", "a", "b `"}), "\na\nb `\n");
}

// The reader the tests above and the PowerShell runners' tests rely on, against what PowerShell
// makes of a single-quoted literal.
TEST(PsLiteralReader, EndsWhereAQuoteIsNotFollowedByAnother) {
    struct Case {
        std::string text;
        bool closes;
        std::string value;
        size_t end;
    } cases[] = {
        {"'a' 'b'", true, "a", 3},
        {"'it''s'", true, "it's", 7},
        {"’Кухня‘ x", true, "Кухня", 16},  // any kind of single quote opens and closes
        {"'a’’b'", true, "a’b", 10},
        {"'a‘’b'", true, "a’b", 10},  // two different quotes also stand for the second
        {"'O'Brien'", true, "O", 3},  // an undoubled quote ends the literal early
        {"'open", false, "", 0},
        {"x'a'", false, "", 0},
    };
    for (const auto& c : cases) {
        auto got = read_ps_literal(c.text);
        ASSERT_EQ(got.has_value(), c.closes) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->value, c.value) << c.text;
        EXPECT_EQ(got->end, c.end) << c.text;
    }
}

}  // namespace
}  // namespace kestrelink
