#pragma once
// Hashes (OpenSSL on Linux).
#include <string>
#include <string_view>

namespace kestrelink {

std::string sha256(std::string_view data);  // 32 raw bytes
std::string sha512(std::string_view data);  // 64 raw bytes
std::string sha256_hex(std::string_view data);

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
