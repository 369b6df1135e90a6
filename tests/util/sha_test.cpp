#include "util/sha.h"

#include <gtest/gtest.h>

#include <set>

#include "util/text.h"

namespace kestrelink {
namespace {

TEST(Sha, KnownDigests) {
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_encode(sha512("abc")).substr(0, 32), "ddaf35a193617abacc417349ae204131");
    EXPECT_EQ(sha512("").size(), 64u);
    Sha256 h;
    h.update("a");
    EXPECT_EQ(h.hex_digest(), sha256_hex("a"));
    h.update("bc");  // a digest taken midway does not end the stream
    EXPECT_EQ(h.hex_digest(), sha256_hex("abc"));
}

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
