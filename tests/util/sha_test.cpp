#include "util/sha.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrelink
