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

// Published test vectors, and a key of exactly one block, which is used as it is, not hashed.
TEST(Sha, HmacSha256) {
    struct Case {
        std::string key, data, hex;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(64, 'k'), "", "83026a325aaee70e36cfe607536aa1054104ad1077c36134810d4ccded1ccd3b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex_encode(hmac_sha256(c.key, c.data)), c.hex) << c.key.size() << " " << c.data;
}

}  // namespace
}  // namespace kestrelink
