#include "support/test_signer.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "util/json.h"
#include "util/random.h"
#include "util/sha.h"
#include "util/text.h"

namespace kestrelink::test {

namespace {

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};

}  // namespace

void TestSigner::Free::operator()(evp_pkey_st* k) const noexcept {
    EVP_PKEY_free(k);
}

TestSigner::TestSigner() : TestSigner(random_bytes(32)) {}

TestSigner::TestSigner(std::string_view seed)
    : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                        seed.size())) {
    if (!key_) throw std::runtime_error("test key");
    public_.resize(32);
    size_t n = public_.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(public_.data()), &n) != 1 || n != 32)
        throw std::runtime_error("test key");
}

TestSigner::~TestSigner() = default;

std::string TestSigner::public_hex() const {
    return hex_encode(public_);
}

std::string TestSigner::sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    std::string sig(64, '\0');
    size_t n = sig.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        n != 64)
        throw std::runtime_error("test signature");
    return sig;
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
    r.signature = signer.sign_hex(r.manifest);
    return r;
}

}  // namespace kestrelink::test
