/*
 * Makes Ed25519 keys and signatures, and builds signed releases with them. The constructor splits
 * the seed's hash into a scalar and a nonce prefix; sign() combines both with the public key, and
 * signed_release() signs the manifest it has just written.
 */
#include "support/test_signer.h"

#include <stdexcept>

#include "util/json.h"
#include "util/random.h"
#include "util/sha.h"
#include "util/text.h"

namespace kestrelink::test {

using ed25519::Integer;

std::string encode_point(const ed25519::Point& point) {
    // Raising Z to P - 2 inverts it modulo P, which gives the affine x and y.
    const Integer zi = point.Z.pow_mod(ed25519::P - 2, ed25519::P);
    const Integer x = (point.X * zi).mod(ed25519::P);
    Integer y = (point.Y * zi).mod(ed25519::P);
    // y is below 2^255, so bit 255 is free for the parity of x.
    if (x.bit(0)) y = y + (Integer(1) << 255);
    return y.to_le(32);
}

TestSigner::TestSigner() : TestSigner(random_bytes(32)) {}

TestSigner::TestSigner(std::string_view seed) {
    if (seed.size() != 32) throw std::invalid_argument("test key: the seed has 32 bytes");
    const std::string h = sha512(seed);
    std::string a = h.substr(0, 32);
    // Clamping makes the scalar a multiple of 8 with bit 254 its highest: a last byte of 0xFF
    // becomes 0x7F, and 0x00 becomes 0x40.
    a[0] = static_cast<char>(a[0] & 0xF8);
    a[31] = static_cast<char>((a[31] & 0x7F) | 0x40);
    scalar_ = Integer::from_le(a);
    prefix_ = h.substr(32);
    public_ = encode_point(ed25519::_умножить(scalar_, ed25519::G));
}

std::string TestSigner::public_hex() const {
    return hex_encode(public_);
}

std::string TestSigner::sign(std::string_view message) const {
    // The nonce comes from the key and message alone, so signing the same message twice gives the
    // same bytes.
    const Integer r = Integer::from_le(sha512(prefix_ + std::string(message))).mod(ed25519::L);
    const std::string R = encode_point(ed25519::_умножить(r, ed25519::G));
    const Integer k = Integer::from_le(sha512(R + public_ + std::string(message))).mod(ed25519::L);
    return R + (r + k * scalar_).mod(ed25519::L).to_le(32);
}

std::string TestSigner::sign_hex(std::string_view message) const {
    return hex_encode(sign(message));
}

SignedRelease signed_release(const TestSigner& signer, const std::string& version, std::string installer) {
    SignedRelease r;
    r.file = "Kestrelink-" + version + "-setup.exe";
    r.installer = installer.empty() ? "MZ installer " + version : std::move(installer);
    r.manifest = json_dump(Json{{"product", "kestrelink"},
                                {"version", version},
                                {"file", r.file},
                                {"size", r.installer.size()},
                                {"sha256", sha256_hex(r.installer)},
                                {"notes", "исправления"}});
    // The signature covers the exact manifest text, so any later change to it needs a new one.
    r.signature = signer.sign_hex(r.manifest);
    return r;
}

}  // namespace kestrelink::test
