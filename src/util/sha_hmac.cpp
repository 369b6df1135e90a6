#include "util/sha.h"

#include <string>
#include <string_view>

namespace kestrelink {

namespace {

constexpr size_t BLOCK = 64;  // SHA-256's block size in bytes
constexpr unsigned char INNER = 0x36, OUTER = 0x5c;

std::string padded(std::string_view block, unsigned char with) {
    std::string out(block);
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ with);
    return out;
}

}  // namespace

std::string hmac_sha256(std::string_view key, std::string_view data) {
    // A key longer than a block is replaced by its digest; a shorter one is filled with zeros.
    std::string block = key.size() > BLOCK ? sha256(key) : std::string(key);
    block.resize(BLOCK, '\0');
    std::string inner = padded(block, INNER);
    inner += data;
    return sha256(padded(block, OUTER) + sha256(inner));
}

}  // namespace kestrelink
