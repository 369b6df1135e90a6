/*
 * Computes SHA-2 digests through OpenSSL's EVP calls, at one go or piece by piece. The one-shot
 * functions return the raw digest bytes, while the incremental class returns hex text. Its context
 * is held as an untyped pointer and cast back at each use.
 */
#include "util/sha.h"

#include <openssl/evp.h>

#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {

namespace {

std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data.data(), data.size(), out, &len, md, nullptr)) throw RuntimeError("ошибка хеширования");
    return std::string(reinterpret_cast<char*>(out), len);
}

EVP_MD_CTX* as_ctx(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}

}  // namespace

std::string sha256(std::string_view data) {
    return digest(EVP_sha256(), data);
}

std::string sha512(std::string_view data) {
    return digest(EVP_sha512(), data);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    // A throwing constructor never reaches the destructor, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    if (!ctx_ || !EVP_DigestInit_ex(as_ctx(ctx_), EVP_sha256(), nullptr)) {
        EVP_MD_CTX_free(as_ctx(ctx_));
        throw RuntimeError("ошибка хеширования");
    }
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(as_ctx(ctx_));
}

void Sha256::update(std::string_view data) {
    if (!EVP_DigestUpdate(as_ctx(ctx_), data.data(), data.size())) throw RuntimeError("ошибка хеширования");
}

std::string Sha256::hex_digest() {
    // Finishes a copy, so the digest can be taken again after more data.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Only the copy is finalised, since a finished context takes no more updates. A null copy
    // stops the chain before OpenSSL sees it.
    bool ok = copy && EVP_MD_CTX_copy_ex(copy, as_ctx(ctx_)) && EVP_DigestFinal_ex(copy, out, &len);
    EVP_MD_CTX_free(copy);
    if (!ok) throw RuntimeError("ошибка хеширования");
    return hex_encode(std::string_view(reinterpret_cast<char*>(out), len));
}

}  // namespace kestrelink
