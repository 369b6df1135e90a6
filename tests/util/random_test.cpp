#include "util/random.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestrelink {
namespace {

TEST(Random, ChoiceUsesOnlyTheAlphabetAndAllOfIt) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s = random_choice(alphabet, 5000);
    ASSERT_EQ(s.size(), 5000u);
    std::set<char> seen(s.begin(), s.end());
    EXPECT_EQ(seen.size(), alphabet.size());
    EXPECT_EQ(s.find_first_not_of(alphabet), std::string::npos);
    EXPECT_NE(random_bytes(16), random_bytes(16));
    EXPECT_EQ(random_choice(alphabet, 0), "");
}

}  // namespace
}  // namespace kestrelink
