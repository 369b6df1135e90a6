#pragma once
// An Ed25519 key pair made by OpenSSL for tests: signatures the program's own verifier must
// accept. Only tests sign; the program never holds a private key.
#include <memory>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace kestrelink::test {

class TestSigner {
public:
    // A new random key pair.
    TestSigner();
    // The key pair of a 32-byte seed (the RFC 8032 "secret key").
    explicit TestSigner(std::string_view seed);
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    const std::string& public_key() const { return public_; }  // 32 raw bytes
    std::string public_hex() const;
    std::string sign(std::string_view message) const;  // 64 raw bytes
    std::string sign_hex(std::string_view message) const;

private:
    struct Free {
        void operator()(evp_pkey_st* k) const noexcept;
    };
    std::unique_ptr<evp_pkey_st, Free> key_;
    std::string public_;
};

// A release as an update feed holds it: the installer's file name and bytes ("MZ installer " and
// the version unless given), manifest.json naming them with the notes "исправления", and the
// manifest's signature by `signer` as hexadecimal text.
struct SignedRelease {
    std::string file, installer, manifest, signature;
};
SignedRelease signed_release(const TestSigner& signer, const std::string& version, std::string installer = "");

}  // namespace kestrelink::test
