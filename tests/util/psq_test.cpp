#include "util/psq.h"

#include <gtest/gtest.h>

namespace kestrelink {
namespace {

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
    for (const auto& c : cases)
        EXPECT_EQ(_psq(c.in), c.out) << c.in;
    EXPECT_EQ(_psq(9100LL), "'9100'");
    EXPECT_EQ(_psq(-1LL), "'-1'");
}

}  // namespace
}  // namespace kestrelink
