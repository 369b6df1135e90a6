#pragma once
// An Ed25519 key pair for tests, signing as RFC 8032 does on the updater's own curve arithmetic
// (so it runs wherever the program builds): signatures the program's verifier must accept. Only
// tests sign; the program never holds a private key.
#include <string>
#include <string_view>

#include "update/ed25519.h"

namespace kestrelink::test {

class TestSigner {
public:
    // A new random key pair.
    TestSigner();
    // The key pair of a 32-byte seed (the RFC 8032 "secret key").
    explicit TestSigner(std::string_view seed);

    const std::string& public_key() const { return public_; }  // 32 raw bytes
    std::string public_hex() const;
    std::string sign(std::string_view message) const;  // 64 raw bytes
    std::string sign_hex(std::string_view message) const;

private:
    ed25519::Integer scalar_;  // the secret scalar, clamped
    std::string prefix_;       // the half of the seed's hash that makes the nonce
    std::string public_;
};

// The 32-byte encoding of a point: y with the lowest bit of x on top.
std::string encode_point(const ed25519::Point& point);

// A release as an update feed holds it: the installer's file name and bytes ("MZ installer " and
// the version unless given), manifest.json naming them with the notes "исправления", and the
// manifest's signature by `signer` as hexadecimal text.
struct SignedRelease {
    std::string file, installer, manifest, signature;
};
SignedRelease signed_release(const TestSigner& signer, const std::string& version, std::string installer = "");

}  // namespace kestrelink::test
