#include "util/sha.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>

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

std::string sha256_hex(std::string_view data) {
    return hex_encode(sha256(data));
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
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
    bool ok = copy && EVP_MD_CTX_copy_ex(copy, as_ctx(ctx_)) && EVP_DigestFinal_ex(copy, out, &len);
    EVP_MD_CTX_free(copy);
    if (!ok) throw RuntimeError("ошибка хеширования");
    return hex_encode(std::string_view(reinterpret_cast<char*>(out), len));
}

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (size_t done = 0; done < n;) {
        int chunk = static_cast<int>(std::min<size_t>(n - done, 1 << 20));
        if (RAND_bytes(p + done, chunk) != 1) throw RuntimeError("нет источника случайных чисел");
        done += static_cast<size_t>(chunk);
    }
    return out;
}

std::string random_choice(std::string_view alphabet, size_t n) {
    if (n == 0) return {};
    if (alphabet.empty()) throw RuntimeError("пустой алфавит");
    // Draws of 32 bits above the largest multiple of the alphabet's size are thrown away, so
    // every character is equally likely.
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % alphabet.size();
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        std::string r = random_bytes(4 * (n - out.size()));
        for (size_t i = 0; i + 4 <= r.size() && out.size() < n; i += 4) {
            std::uint64_t v = 0;
            for (size_t k = 0; k < 4; ++k)
                v = (v << 8) | static_cast<unsigned char>(r[i + k]);
            if (v < limit) out += alphabet[v % alphabet.size()];
        }
    }
    return out;
}

}  // namespace kestrelink
