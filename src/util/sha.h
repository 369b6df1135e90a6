#pragma once
// Hashes. The back end of each system (OpenSSL on Linux) gives the digests as bytes only; their
// hex text (sha.cpp) and the HMAC (sha_hmac.cpp) are made from those once for every system.
#include <string>
#include <string_view>

namespace kestrelink {

std::string sha256(std::string_view data);  // 32 raw bytes
std::string sha512(std::string_view data);  // 64 raw bytes
std::string sha256_hex(std::string_view data);
// HMAC-SHA-256: 32 raw bytes, built on sha256() alone.
std::string hmac_sha256(std::string_view key, std::string_view data);

// Incremental SHA-256 for files and streams.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    std::string hex_digest();  // lower case

private:
    std::string digest();  // raw bytes, from the back end

    void* ctx_;
};

}  // namespace kestrelink
