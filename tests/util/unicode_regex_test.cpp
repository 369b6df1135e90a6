/*
 * Checks Regex through its methods: an object compiles its pattern once, then search, match_start,
 * full_match, find, find_all and replace_all apply it to UTF-8 text. Letter case is ignored unless
 * the constructor gets false as its second argument, and word characters, digits and case pairs
 * follow Unicode rather than ASCII. The methods differ in where a match may lie and in what they
 * hand back, so several tests put one object to more than one of them.
 */
#include "util/unicode_regex.h"

#include <gtest/gtest.h>

#include <thread>

#include "util/errors.h"

namespace kestrelink {
namespace {

TEST(Regex, WordBoundaryIsUnicodeAware) {
    const Regex tun(R"(\bTUN\b)");
    struct Case {
        std::string text;
        bool found;
    };
    const Case cases[] = {
        {"tun", true},      {"Адаптер TUN", true}, {"tun.adapter", true},  // "." is no word character
        {"my-tun_", false},                                                // "_" is one
        {"tunnel", false},  {"тунTUN", false},                             // Cyrillic letters are word characters
        {"ЖTUN", false},    {"TUN2", false},       {"«TUN»", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tun.search(c.text), c.found) << c.text;
    const Regex zd(R"(\bZD\d)");
    EXPECT_TRUE(zd.search("Zebra ZD420"));
    // The Cyrillic letter before Z is a word character, so no boundary lies between them and \b
    // fails; the blank in the line above makes one.
    EXPECT_FALSE(zd.search("ПринтерZD420"));
}

TEST(Regex, CaseInsensitiveLatinAndCyrillic) {
    // After "XP-3" two digits must follow: "xp-365B" has 6 and 5, while "XP-3A5" stops at the A.
    const Regex label("(label|этикет|XP-3\\d\\d)");
    struct Case {
        std::string text;
        bool found;
    };
    const Case cases[] = {
        {"DYMO LabelWriter", true}, {"ЭТИКЕТКИ", true}, {"Этикет", true},
        {"xp-365B", true},          {"XP-3A5", false},  {"Office", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(label.search(c.text), c.found) << c.text;
    const Regex strict("Ёж", false);
    EXPECT_TRUE(strict.search("Ёжик"));
    EXPECT_FALSE(strict.search("ЁЖИК"));
    EXPECT_TRUE(Regex("ёж").search("ЁЖИК"));
}

TEST(Regex, AnchoringKinds) {
    const Regex port("^(PORTPROMPT:|nul:?|FILE:|Ne\\d\\d:)");
    EXPECT_TRUE(port.match_start("Ne01:"));
    EXPECT_TRUE(port.match_start("NUL"));
    EXPECT_FALSE(port.match_start("LPT1:nul"));
    // The pattern carries no anchor, so the differing answers below come from the methods alone:
    // match_start ties only the beginning, full_match both ends, search neither.
    const Regex digits("\\d+");
    EXPECT_TRUE(digits.match_start("12ab"));
    EXPECT_FALSE(digits.full_match("12ab"));
    EXPECT_TRUE(
        digits.full_match("\xD9\xA3"
                          "12"));  // decimal digits of any script
    EXPECT_FALSE(digits.match_start("ab12"));
    EXPECT_TRUE(digits.search("ab12"));
}

TEST(Regex, GroupsAndLiteralReplacement) {
    auto g = Regex("MISSING:(\\w+)(-(x))?").find("ok MISSING:Клиент_01 rest");
    ASSERT_TRUE(g.has_value());
    // Entry 0 is the whole match and entry n is group n. Groups 2 and 3 took no part, since no
    // "-x" follows, yet they keep their places as empty strings, so indexing by group number stays
    // in range.
    EXPECT_EQ(*g, (std::vector<std::string>{"MISSING:Клиент_01", "Клиент_01", "", ""}));
    EXPECT_FALSE(Regex("MISSING:(\\w+)").find("nothing").has_value());
    // The replacement goes in literally: "$1\" is neither a group reference nor an escape, and
    // each of the three separators turns into those same three characters.
    EXPECT_EQ(Regex("[\\\\,!]").replace_all("a\\b,c!ё", "$1\\"), "a$1\\b$1\\c$1\\ё");
    EXPECT_EQ(Regex("\\s+").replace_all("  Принтер   в  зале ", " "), " Принтер в зале ");
    EXPECT_THROW(Regex("(unclosed"), RuntimeError);
}

// The engine refuses text that is not UTF-8 outright; such text is read with U+FFFD instead.
TEST(Regex, BadBytesReadAsReplacementCharacter) {
    const std::string bad = "Zebra \xFF\xC0 ZD420 \xE2\x82";
    EXPECT_TRUE(Regex("zebra").search(bad));
    EXPECT_TRUE(Regex("\\bZD\\d").search(bad));
    EXPECT_FALSE(Regex("^ZD").match_start(bad));
    // The result is built from the decoded text, so the bad bytes do not come back: FF and C0 give
    // one U+FFFD each, the cut E2 82 a single one.
    EXPECT_EQ(Regex("\\s+").replace_all(bad, "_"), "Zebra_\uFFFD\uFFFD_ZD420_\uFFFD");
    auto g = Regex("(\\S+)$").find(bad);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ((*g)[1], "\uFFFD");
}

TEST(Regex, FindsEveryMatchInOrder) {
    const Regex marker("MISSING:(\\w+)", false);
    struct Case {
        std::string text;
        std::vector<std::string> ids;  // group 1 of every match
    } cases[] = {
        {"", {}},
        {"nothing here", {}},
        {"MISSING:0123456789abcdef\r\nMISSING:fedcba9876543210\n", {"0123456789abcdef", "fedcba9876543210"}},
        {"ok MISSING:b MISSING:a MISSING:b", {"b", "a", "b"}},
        {"MISSING:Клиент_01;MISSING:", {"Клиент_01"}},
        // The marker itself is matched with its letter case.
        {"missing:abc Missing:def MISSING:ghi", {"ghi"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> ids;
        for (const auto& groups : marker.find_all(c.text)) {
            EXPECT_EQ(groups.size(), 2u);
            EXPECT_EQ(groups[0], "MISSING:" + groups[1]);
            ids.push_back(groups[1]);
        }
        EXPECT_EQ(ids, c.ids) << c.text;
    }
    // Matches never overlap; an empty one moves on.
    EXPECT_EQ(Regex("aa").find_all("aaaaa").size(), 2u);
    // An empty match fits before "a", before "b" and at the end, hence three. In "aaaaa" above,
    // matches take characters 1-2 and 3-4 and leave the fifth over.
    EXPECT_EQ(Regex("x*").find_all("ab").size(), 3u);
}

TEST(Regex, OneObjectServesManyThreads) {
    const Regex vpn("(VPN|WireGuard|Континент)");
    std::vector<std::thread> threads;
    std::atomic<int> hits{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // A round counts only if both answers are right, so 8 threads of 200 rounds reach
                // 1600 only when no thread disturbs another's matching.
                if (vpn.search("Адаптер континент-АП") && !vpn.search("Ethernet")) ++hits;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(hits.load(), 1600);
}

}  // namespace
}  // namespace kestrelink
