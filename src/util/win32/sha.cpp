// The hashes of BCrypt. Only the digests are the system's; what is built on them (hex forms,
// HMAC) is portable.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <memory>

#include "util/errors.h"
#include "util/sha.h"

// The providers every process has open (Windows 10 on); mingw-w64 10 does not name them yet.
#ifndef BCRYPT_SHA256_ALG_HANDLE
#define BCRYPT_SHA256_ALG_HANDLE ((BCRYPT_ALG_HANDLE)0x00000041)
#endif
#ifndef BCRYPT_SHA512_ALG_HANDLE
#define BCRYPT_SHA512_ALG_HANDLE ((BCRYPT_ALG_HANDLE)0x00000061)
#endif

namespace kestrelink {

namespace {

constexpr ULONG SHA256_SIZE = 32, SHA512_SIZE = 64;

void check(NTSTATUS status) {
    if (!BCRYPT_SUCCESS(status)) throw RuntimeError("ошибка хеширования");
}

BCRYPT_HASH_HANDLE as_hash(void* p) {
    return static_cast<BCRYPT_HASH_HANDLE>(p);
}

// BCrypt takes at most a ULONG per call.
void hash_data(BCRYPT_HASH_HANDLE h, std::string_view data) {
    while (!data.empty()) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(data.size(), 1u << 30));
        check(BCryptHashData(h, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), chunk, 0));
        data.remove_prefix(chunk);
    }
}

std::string finish(BCRYPT_HASH_HANDLE h, ULONG size) {
    std::string out(size, '\0');
    check(BCryptFinishHash(h, reinterpret_cast<PUCHAR>(out.data()), size, 0));
    return out;
}

struct HashCloser {
    void operator()(void* h) const noexcept { BCryptDestroyHash(as_hash(h)); }
};
using OwnedHash = std::unique_ptr<void, HashCloser>;

OwnedHash create(BCRYPT_ALG_HANDLE algorithm) {
    BCRYPT_HASH_HANDLE h = nullptr;
    // The system keeps the hash object itself when given no buffer for it.
    check(BCryptCreateHash(algorithm, &h, nullptr, 0, nullptr, 0, 0));
    return OwnedHash(h);
}

std::string digest(BCRYPT_ALG_HANDLE algorithm, ULONG size, std::string_view data) {
    OwnedHash h = create(algorithm);
    hash_data(as_hash(h.get()), data);
    return finish(as_hash(h.get()), size);
}

}  // namespace

std::string sha256(std::string_view data) {
    return digest(BCRYPT_SHA256_ALG_HANDLE, SHA256_SIZE, data);
}

std::string sha512(std::string_view data) {
    return digest(BCRYPT_SHA512_ALG_HANDLE, SHA512_SIZE, data);
}

Sha256::Sha256() : ctx_(create(BCRYPT_SHA256_ALG_HANDLE).release()) {}

Sha256::~Sha256() {
    BCryptDestroyHash(as_hash(ctx_));
}

void Sha256::update(std::string_view data) {
    hash_data(as_hash(ctx_), data);
}

std::string Sha256::digest() {
    // Finishes a copy, so the digest can be taken again after more data.
    BCRYPT_HASH_HANDLE copy = nullptr;
    check(BCryptDuplicateHash(as_hash(ctx_), &copy, nullptr, 0, 0));
    const OwnedHash owned(copy);
    return finish(copy, SHA256_SIZE);
}

}  // namespace kestrelink
