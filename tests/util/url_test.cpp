/*
 * Checks the URL helpers on literal texts: percent and form encoding, decoding with or without "+"
 * as a blank, splitting a query into ordered pairs, and cutting the network location out of a URL.
 * Decoding tolerates bad input: broken escapes stay as written and invalid UTF-8 becomes U+FFFD.
 */
#include "util/url.h"

#include <gtest/gtest.h>

namespace kestrelink {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(PercentEncode, SafeSet) {
    struct Case {
        std::string text, safe, encoded;
    };
    // Non-ASCII text is encoded byte by byte, so one Cyrillic letter gives two escapes. Of the
    // marks in the first case only "_.-~" stay without being listed as safe.
    const Case cases[] = {
        {"Драйвер HP/x y~_.-!*()'", "/", "%D0%94%D1%80%D0%B0%D0%B9%D0%B2%D0%B5%D1%80%20HP/x%20y~_.-%21%2A%28%29%27"},
        {"a/b?c=d&e", "", "a%2Fb%3Fc%3Dd%26e"},
        {"a b+c", "+", "a%20b+c"},
        {"", "/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_encode(c.text, c.safe), c.encoded) << c.text;
    EXPECT_EQ(percent_encode("x/y z"), "x/y%20z");  // "/" is safe unless told otherwise
}

TEST(FormEncode, BlanksAsPlusEverythingElseEncoded) {
    EXPECT_EQ(form_encode({{"msg", "Принтер «HP» сохранён / 100%"}, {"err", ""}}),
              "msg=%D0%9F%D1%80%D0%B8%D0%BD%D1%82%D0%B5%D1%80+%C2%ABHP%C2%BB+%D1%81%D0%BE%D1%85%D1%80%D0%B0%D0%BD%D1%91"
              "%D0%BD+%2F+100%25&err=");
    EXPECT_EQ(form_encode({}), "");
}

TEST(PercentDecode, Utf8WithReplacement) {
    struct Case {
        std::string text;
        bool plus;
        std::string decoded;
    };
    // With plus set, "%2B" still yields "+": turning "+" into blanks after the escapes were
    // decoded would lose it. Escapes give bytes first and text afterwards, so %D0%81 joins into
    // one letter.
    const Case cases[] = {
        {"%D0%81%d0%b6+x", true, "Ёж x"}, {"%D0%81+x", false, "Ё+x"}, {"%FF%D0", true, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"100%", true, "100%"},           {"%zz%4", true, "%zz%4"},   {"%2B", true, "+"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_decode(c.text, c.plus), c.decoded) << c.text;
}

TEST(ParseQuery, LikeParseQsWithoutBlankValues) {
    struct Case {
        std::string qs;
        Pairs pairs;
    };
    // Pairs with an empty value are dropped, "b=" and a bare "c" alike, but an empty name is kept,
    // as in "=v". Repeated names stay, in order.
    const Case cases[] = {
        {"", {}},
        {"a=1&b=&c&a=2", {{"a", "1"}, {"a", "2"}}},
        {"d=%D0%81%FF+x&=v&e=x%zz&f=%2B+", {{"d", "Ё\xEF\xBF\xBD x"}, {"", "v"}, {"e", "x%zz"}, {"f", "+ "}}},
        {"a=b=c;d=e", {{"a", "b=c;d=e"}}},  // ";" separates nothing; the first "=" splits
        {"&&x=%20", {{"x", " "}}},          // a value that decodes to a blank is not empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_query(c.qs), c.pairs) << c.qs;
    auto q = parse_query("name=HP&pw=&name=Canon");
    // The first of several values wins. An empty "pw" was already dropped by parse_query, so it
    // reads the same as an absent name.
    EXPECT_EQ(query_value(q, "name"), "HP");
    EXPECT_EQ(query_value(q, "pw"), "");
    EXPECT_EQ(query_value(q, "absent"), "");
}

TEST(UrlNetloc, LikeUrlsplit) {
    struct Case {
        std::string url, netloc;
    };
    // The location runs from "//" to the next "/", "?" or "#" and keeps its letter case, user part
    // and port. Without "//" it is empty, even for "host:8100/x". Leading blanks are skipped and a
    // line break inside vanishes, which joins "a" and "b" into "ab".
    const Case cases[] = {
        {"http://host:8100/x", "host:8100"},
        {"https://user:pw@[::1]:8100?q#f", "user:pw@[::1]:8100"},
        {"HTTP://Example.COM", "Example.COM"},
        {"//h/x", "h"},
        {"http://h#f", "h"},
        {"http://h?x", "h"},
        {" \thttp://a\nb/c", "ab"},
        {"host:8100/x", ""},
        {"mailto:a@b", ""},
        {"null", ""},
        {"file:///x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_netloc(c.url), c.netloc) << c.url;
}

}  // namespace
}  // namespace kestrelink
