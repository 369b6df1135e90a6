/*
 * Puts the Ed25519 verifier through published vectors, signatures made by the test signer, and
 * keys and signatures built by hand at the edges of what the encoding allows. The verdicts come
 * from `проверить` for raw bytes and `проверить_hex` for hexadecimal text. The point functions
 * beneath them build the special inputs and show that a refusal has the intended cause. Keys are
 * 32 bytes and signatures 64, R and then S, with numbers in little-endian order. The tests share
 * constants and helpers but no changing state, and those with random keys use new values in each
 * run.
 */
#include "update/ed25519.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_signer.h"
#include "update/updater.h"
#include "util/file.h"
#include "util/json.h"
#include "util/random.h"
#include "util/sha.h"
#include "util/text.h"

namespace kestrelink::ed25519 {
namespace {

using test::encode_point;
using test::TestSigner;

// Turns pairs of hexadecimal digits into bytes: "af82" gives the two bytes 0xaf and 0x82. A single
// digit left at the end is dropped, and a pair that does not begin with a number makes std::stoi
// throw.
std::string unhex(std::string_view h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

// The point (0, 1) in extended coordinates X, Y, Z, T, where x = X/Z, y = Y/Z and T = XY/Z. Adding
// it changes no point.
const Point NEUTRAL{Integer(0), Integer(1), Integer(1), Integer(0)};

// Reduces 512 random bits modulo L, which is a little above 2^252. With so many spare bits the
// remainder is practically uniform below L.
Integer random_scalar() {
    return Integer::from_le(random_bytes(64)).mod(L);
}

// Bits count from the lowest of byte 0: bit 100 is 0x10 in byte 12. In an encoded point bit 255 is
// the sign of x, and in a signature bit 256 is the lowest of S. `bit` must be below eight times
// the size; the caller's string stays as it was, since `s` is a copy.
std::string flip(std::string s, size_t bit) {
    s[bit / 8] = static_cast<char>(s[bit / 8] ^ (1 << (bit % 8)));
    return s;
}

// RFC 8032 section 7.1.
struct Vector {
    const char* name;
    // The 32-byte secret from which the test signer derives both the key and the signature of this
    // row.
    const char* seed;
    const char* public_key;
    // Raw bytes, unlike the hexadecimal fields around it, so that a row can hold a computed
    // message such as a digest.
    std::string message;
    const char* signature;
};

// Hexadecimal digits of the message of "TEST 1024", which is 1023 bytes long in spite of the name;
// the test on the vectors checks that size.
const char* const MESSAGE_1024 =
    "08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1"
    "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
    "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a"
    "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
    "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc10"
    "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
    "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d"
    "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
    "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089b"
    "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
    "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969b"
    "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
    "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988d"
    "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
    "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7"
    "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
    "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac09"
    "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
    "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f161"
    "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
    "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8ca"
    "c60c905c15fc910840b94c00a0b9d0";

std::vector<Vector> rfc_vectors() {
    return {
        {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46b"
         "d25bf5f0595bbe24655141438e7a100b"},
        {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", unhex("72"),
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c"
         "387b2eaeb4302aeeb00d291612bb0c00"},
        {"TEST 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", unhex("af82"),
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc659"
         "4a7c15e9716ed28dc027beceea1ec40a"},
        {"TEST 1024", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
         "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", unhex(MESSAGE_1024),
         "0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350aa5371b1508f9f4528ecea23c436d94b"
         "5e8fcd4f681e30a6ac00a9704a188a03"},
        {"TEST SHA(abc)", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
         "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", sha512("abc"),
         "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e030"
         "3dca179c138ac17ad9bef1177331a704"},
    };
}

TEST(Ed25519, RfcVectorsVerifyAndOneFlippedBitFails) {
    for (const auto& v : rfc_vectors()) {
        SCOPED_TRACE(v.name);
        const std::string key = unhex(v.public_key);
        const std::string sig = unhex(v.signature);
        // Pins the size of the long message, where a digit lost from the literal would be hard to
        // see. For the other rows the size is compared with itself.
        ASSERT_EQ(v.message.size(), std::string(v.name) == "TEST 1024" ? 1023u : v.message.size());
        EXPECT_TRUE(проверить(key, v.message, sig));
        EXPECT_TRUE(проверить_hex(v.public_key, v.message, v.signature));
        // The test signer derives the same key and signature from the seed.
        const TestSigner signer(unhex(v.seed));
        // Ed25519 signatures are deterministic, so the signer must reproduce the published bytes
        // exactly. This also backs the other tests, which rely on the signer.
        EXPECT_EQ(signer.public_key(), key);
        EXPECT_EQ(signer.sign(v.message), sig);

        // Bits 0 to 254 belong to y, and 255 is the sign of x. Some of the changed keys may no
        // longer decode to a point while others become a different key; both must be refused.
        for (size_t bit : {0u, 1u, 100u, 254u, 255u})
            EXPECT_FALSE(проверить(flip(key, bit), v.message, sig)) << bit;
        for (size_t bit : {0u, 77u, 255u})
            EXPECT_FALSE(проверить(key, v.message, flip(sig, bit))) << "R " << bit;
        // These are bits 0, 44, 244, 251 and 255 of S. The last one lifts S above L, so the range
        // check refuses it before the equation matters.
        for (size_t bit : {256u, 300u, 500u, 507u, 511u})
            EXPECT_FALSE(проверить(key, v.message, flip(sig, bit))) << "S " << bit;
        // An empty message has no bit to flip; TEST 1 has one.
        if (!v.message.empty()) {
            EXPECT_FALSE(проверить(key, flip(v.message, 0), sig));
            EXPECT_FALSE(проверить(key, flip(v.message, v.message.size() * 8 - 1), sig));
        }
        // A zero byte at the end must count as part of the message and not be taken for the end of
        // a string.
        EXPECT_FALSE(проверить(key, v.message + std::string(1, '\0'), sig));
    }
}

// Project Wycheproof's vectors: edge cases of encodings, scalars and small-order points, each
// with the answer a strict verifier gives.
TEST(Ed25519, WycheproofVectors) {
    const Json doc = json_parse(read_file(KL_SOURCE_DIR "/tests/update/data/wycheproof_ed25519.json"));
    int checked = 0;
    for (const Json& group : doc.at("testGroups")) {
        const std::string key = group.at("publicKey").at("pk");
        for (const Json& t : group.at("tests")) {
            SCOPED_TRACE("tcId " + std::to_string(t.at("tcId").get<int>()) + " " + t.at("comment").get<std::string>());
            const std::string message = unhex(t.at("msg").get<std::string>());
            // Acceptance is expected for the result "valid" and for nothing else; any other word
            // in the file stands for a refusal.
            EXPECT_EQ(проверить_hex(key, message, t.at("sig").get<std::string>()), t.at("result") == "valid");
            ++checked;
        }
    }
    // The loop would pass on a file with missing or empty groups, so the number of cases is held
    // against the file's own count and then against a fixed one.
    EXPECT_EQ(checked, doc.at("numberOfTests").get<int>());
    EXPECT_EQ(checked, 151);
}

TEST(Ed25519, RandomKeysSignedByTheTestSignerVerifyAndMutationsFail) {
    for (int i = 0; i < 12; ++i) {
        const TestSigner signer;
        // The lengths run from 0 to 407 bytes in steps of 37, so the first round signs the empty
        // message.
        const std::string message = random_bytes(static_cast<size_t>(i * 37));
        const std::string sig = signer.sign(message);
        ASSERT_TRUE(проверить(signer.public_key(), message, sig)) << i;
        // One random byte gives a position from 0 to 255: a bit of the key, the same bit of R, and
        // with 256 added a bit of S.
        const size_t bit = static_cast<unsigned char>(random_bytes(1)[0]);
        EXPECT_FALSE(проверить(flip(signer.public_key(), bit), message, sig)) << i;
        EXPECT_FALSE(проверить(signer.public_key(), message, flip(sig, bit))) << i;
        EXPECT_FALSE(проверить(signer.public_key(), message, flip(sig, 256 + bit))) << i;
        if (!message.empty()) {
            // The shortest message here has 37 bytes, which is 296 bits, so the remainder equals
            // `bit` and the flip falls within the first 32 bytes.
            EXPECT_FALSE(проверить(signer.public_key(), flip(message, bit % (message.size() * 8)), sig));
        }
        const TestSigner other;
        EXPECT_FALSE(проверить(other.public_key(), message, sig)) << i;
    }
}

TEST(Ed25519, NonCanonicalScalarFails) {
    const TestSigner signer;
    const std::string message = "manifest";
    const std::string sig = signer.sign(message);
    const std::string r = sig.substr(0, 32);
    // The second half of the signature is S, read as a little-endian number below L. Adding L once
    // still fits in 32 bytes.
    const Integer s = Integer::from_le(sig.substr(32));
    ASSERT_TRUE(проверить(signer.public_key(), message, sig));
    // S + L names the same point [S]B, so only the range check refuses it.
    EXPECT_FALSE(проверить(signer.public_key(), message, r + (s + L).to_le(32)));
    // L itself is the smallest value out of range; the next line takes the largest that 32 bytes
    // can hold.
    EXPECT_FALSE(проверить(signer.public_key(), message, r + L.to_le(32)));
    EXPECT_FALSE(проверить(signer.public_key(), message, r + std::string(32, '\xff')));
}

TEST(Ed25519, NonCanonicalPointsFail) {
    // The top bit of the 32 bytes carries the sign of x, and the 255 bits below it carry y.
    const Integer sign_bit = Integer(1) << 255;
    struct Case {
        const char* name;
        Integer encoded;
    };
    // p is 2^255 - 19, so 19 values of y from p upwards fit in 255 bits and repeat a smaller one:
    // p reads as 0, p + 1 as 1, 2^255 - 1 as 18. Where x is 0 its negative is 0 as well, so a set
    // sign bit would be a second encoding of the same point. For y = 2 no x lies on the curve.
    const std::vector<Case> cases = {
        {"y = p", P},
        {"y = p + 1", P + 1},
        {"y = 2^255 - 1", sign_bit - 1},
        {"y = p, sign", P + sign_bit},
        {"x = 0 (y = 1) with the sign bit", Integer(1) + sign_bit},
        {"x = 0 (y = p - 1) with the sign bit", P - 1 + sign_bit},
        {"y = 2: no square root", Integer(2)},
    };
    const TestSigner signer;
    const std::string sig = signer.sign("m");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string enc = c.encoded.to_le(32);
        // Asks the decoder directly. A refusal by `проверить` alone could also come from the
        // equation, since the signature belongs to another key or another R.
        EXPECT_FALSE(_точка(enc).has_value());
        EXPECT_FALSE(проверить(enc, "m", sig));                                   // as A
        EXPECT_FALSE(проверить(signer.public_key(), "m", enc + sig.substr(32)));  // as R
    }
    // With the sign bit clear the same y values decode: the neutral element and (0, -1).
    const auto neutral = _точка(Integer(1).to_le(32));
    ASSERT_TRUE(neutral);
    EXPECT_TRUE(_равны(*neutral, NEUTRAL));
    // y = p - 1 is -1 modulo p. Its square is 1, which leaves x = 0.
    const auto minus_one = _точка((P - 1).to_le(32));
    ASSERT_TRUE(minus_one);
    EXPECT_TRUE(minus_one->X.is_zero());
    EXPECT_EQ(minus_one->Y, P - 1);
}

// With the neutral element as key, [k]A is neutral for every k; S = 0 makes [S]B neutral, and R is
// neutral too. The equation therefore holds whatever the message, and the verifier is expected to
// accept it, not to refuse keys of small order.
TEST(Ed25519, NeutralKeyAndNeutralRWithZeroScalarVerify) {
    const std::string neutral = Integer(1).to_le(32);
    for (const std::string message : {"", "a", "любое сообщение"})
        EXPECT_TRUE(проверить(neutral, message, neutral + std::string(32, '\0'))) << message;
}

// [k]A for a key of order 2 is the neutral element exactly when k is even, so the result must
// follow the parity of k mod L, not that of the unreduced hash.
TEST(Ed25519, OrderTwoKeyFollowsParityOfReducedHash) {
    const std::string key = (P - 1).to_le(32);  // (0, -1)
    const std::string r = Integer(1).to_le(32);
    // S is 0 and R is neutral, so the equation comes down to whether [k]A is neutral.
    const std::string sig = r + std::string(32, '\0');
    int differing = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string message = "сообщение " + std::to_string(i);
        // The same hash the verifier takes, over R, key and message, as a 512-bit number before
        // reduction.
        const Integer h = Integer::from_le(sha512(r + key + message));
        const bool reduced_even = !h.mod(L).bit(0);
        // L is odd, so taking it away an odd number of times turns the parity round. These are the
        // messages on which a verifier that skips the reduction gives the wrong answer.
        if (reduced_even != !h.bit(0)) ++differing;
        EXPECT_EQ(проверить(key, message, sig), reduced_even) << message;
    }
    EXPECT_GT(differing, 0) << "no message tells the reduction apart";
}

// R carries a component of order 2: [8]R cancels it, so only a cofactored check would accept.
TEST(Ed25519, SignatureOnlyACofactoredCheckAcceptsFails) {
    // The point (0, -1), which gives the neutral element when added to itself.
    const Point order2{Integer(0), P - 1, Integer(1), Integer(0)};
    const Integer a = random_scalar();
    const Integer r = random_scalar();
    const Point A = _умножить(a, G);
    const Point R = _сложить(_умножить(r, G), order2);
    const std::string key = encode_point(A);
    const std::string r_enc = encode_point(R);
    const std::string message = "manifest";
    // Hashed over the R that already has the extra point in it, because the verifier hashes the
    // bytes it finds in the signature.
    const Integer k = Integer::from_le(sha512(r_enc + key + message)).mod(L);
    // Makes [s]B equal to [r]B + [k]A. The right side of the check, R + [k]A, differs from it by
    // exactly the point of order 2.
    const Integer s = (r + k * a).mod(L);
    const std::string sig = r_enc + s.to_le(32);

    // Multiplying both sides by 8 removes that point, since 8 is a multiple of its order. The
    // assertion below proves that the two kinds of check part ways on this signature.
    const Point eight_left = _умножить(8, _умножить(s, G));
    const Point eight_right = _умножить(8, _сложить(*_точка(r_enc), _умножить(k, A)));
    ASSERT_TRUE(_равны(eight_left, eight_right));
    EXPECT_FALSE(проверить(key, message, sig));

    // The same construction without the order-2 part is a valid signature.
    const std::string r_clean = encode_point(_умножить(r, G));
    // A different R changes the hash, so k and S have to be worked out anew; the old S would not
    // fit.
    const Integer k2 = Integer::from_le(sha512(r_clean + key + message)).mod(L);
    EXPECT_TRUE(проверить(key, message, r_clean + (r + k2 * a).mod(L).to_le(32)));
}

TEST(Ed25519, HexForms) {
    const TestSigner signer;
    const std::string message = "{\"product\": \"kestrelink\"}";
    const std::string key = signer.public_hex();
    const std::string sig = signer.sign_hex(message);
    // Puts a blank and a tab in turn after the pairs: "abcd" becomes "ab", blank, "cd", tab.
    auto spaced = [](const std::string& h) {
        std::string out;
        for (size_t i = 0; i < h.size(); i += 2)
            out += h.substr(i, 2) + (i % 4 == 0 ? " " : "\t");
        return out;
    };
    struct Case {
        const char* name;
        std::string key;
        std::string sig;
        bool ok;
    };
    // A key has 64 digits and a signature 128, so cutting to 62 or 126 takes away one whole byte
    // and leaves an even count, which tests the length and not the pairing. "blank inside a pair"
    // still holds 64 good digits: a reader that threw out all blanks first would accept it.
    const std::vector<Case> cases = {
        {"plain", key, sig, true},
        {"upper case", upper(key), upper(sig), true},
        {"blanks around, final line break", "  " + key + "\n", "\t" + sig + "\r\n", true},
        {"blanks between pairs", spaced(key), spaced(sig), true},
        {"odd length", key, sig + "0", false},
        {"odd key", key.substr(1), sig, false},
        {"0x prefix", "0x" + key, sig, false},
        {"blank inside a pair", key.substr(0, 1) + " " + key.substr(1), sig, false},
        {"not hexadecimal", key, "g" + sig.substr(1), false},
        {"31-byte key", key.substr(0, 62), sig, false},
        {"33-byte key", key + "00", sig, false},
        {"63-byte signature", key, sig.substr(0, 126), false},
        {"65-byte signature", key, sig + "00", false},
        {"empty", "", "", false},
        {"non-ASCII", key, sig + "é", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(проверить_hex(c.key, message, c.sig), c.ok) << c.name;
    // The raw form checks the length of the key as well: one byte short and one byte too many.
    EXPECT_FALSE(проверить(signer.public_key().substr(0, 31), message, signer.sign(message)));
    EXPECT_FALSE(проверить(signer.public_key() + "x", message, signer.sign(message)));
}

TEST(Ed25519, ConstantsAndGroupLaws) {
    // The base point has y = 4/5 modulo p and an even x, so its encoding is the byte 58 followed
    // by 66 to the end, with the sign bit clear.
    EXPECT_EQ(hex_encode(encode_point(G)), "5866666666666666666666666666666666666666666666666666666666666666");
    // L is the order of the base point: L times G comes back to the neutral element.
    EXPECT_TRUE(_равны(_умножить(L, G), NEUTRAL));
    EXPECT_TRUE(((SQRT_M1 * SQRT_M1) + 1).mod(P).is_zero());
    const Point zero = _умножить(0, G);
    // Compares the coordinates themselves and not through `_равны`, so the exact form of the
    // result for a factor of 0 is fixed.
    EXPECT_TRUE(zero.X.is_zero() && zero.Y == 1 && zero.Z == 1 && zero.T.is_zero());
    EXPECT_TRUE(_равны(_умножить(1, G), G));
    // Adding a point to itself must work with the same formula as adding two different ones.
    EXPECT_TRUE(_равны(_сложить(G, G), _умножить(2, G)));
    EXPECT_FALSE(_равны(_умножить(2, G), G));
    // y = p is out of range, so no x is given for it, although the same value reduced to 0 would
    // be a valid y.
    EXPECT_FALSE(_x(P, 0).has_value());
}

TEST(Ed25519, BuiltInKeyIsNotOfSmallOrder) {
    // Decodes the key built into the program; a mistyped constant that is no point of the curve
    // already stops here.
    const auto A = _точка(unhex(PUBLIC_KEY));
    ASSERT_TRUE(A);
    // A point whose order divides 8 becomes neutral when multiplied by 8. With such a key some
    // signatures hold for many messages or for all of them, as the tests with the neutral key and
    // the key of order 2 show.
    EXPECT_FALSE(_равны(_умножить(8, *A), NEUTRAL));
    EXPECT_TRUE(_равны(_умножить(L, *A), NEUTRAL));  // and it lies in the prime-order group
}

}  // namespace
}  // namespace kestrelink::ed25519
