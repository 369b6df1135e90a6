/*
 * Checks that random strings and numbers stay within the requested range and reach every value in
 * it, and that bounds outside the accepted range throw.
 */
#include "util/random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "util/errors.h"

namespace kestrelink {
namespace {

TEST(Random, ChoiceUsesOnlyTheAlphabetAndAllOfIt) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s = random_choice(alphabet, 5000);
    ASSERT_EQ(s.size(), 5000u);
    std::set<char> seen(s.begin(), s.end());
    // About 139 of the 5000 draws fall on each of the 36 characters, so a uniform choice
    // practically never misses one.
    EXPECT_EQ(seen.size(), alphabet.size());
    EXPECT_EQ(s.find_first_not_of(alphabet), std::string::npos);
    EXPECT_NE(random_bytes(16), random_bytes(16));
    EXPECT_EQ(random_choice(alphabet, 0), "");
}

TEST(Random, BelowGivesEveryValueOfTheRangeAndNoOther) {
    struct Case {
        size_t n;
        size_t draws;
    } cases[] = {{1, 100}, {2, 1000}, {7, 7000}, {67, 20000}};
    for (const auto& c : cases) {
        std::set<size_t> seen;
        for (size_t i = 0; i < c.draws; ++i) {
            size_t v = random_below(c.n);
            ASSERT_LT(v, c.n);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), c.n) << c.n;
    }
    // 2^32 is the largest bound accepted: its results fit in 32 bits, while 2^32 + 1 throws.
    EXPECT_EQ(random_below(size_t{1} << 32) >> 32, 0u);
    EXPECT_THROW(random_below(0), RuntimeError);
    EXPECT_THROW(random_below((size_t{1} << 32) + 1), RuntimeError);
}

}  // namespace
}  // namespace kestrelink
