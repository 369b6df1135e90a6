#pragma once
// Hashes (OpenSSL on Linux, BCrypt on Windows).
#include <string>
#include <string_view>

namespace kestrelink {

std::string sha256(std::string_view data);  // 32 raw bytes
std::string sha512(std::string_view data);  // 64 raw bytes
std::string sha256_hex(std::string_view data);
// HMAC-SHA-256: 32 raw bytes. Built on sha256() alone (sha_hmac.cpp), so a back end for another
// system provides the digests and this comes with them.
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
    void* ctx_;
};

}  // namespace kestrelink
