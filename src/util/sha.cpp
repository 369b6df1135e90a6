#include "util/sha.h"

#include "util/text.h"

namespace kestrelink {

std::string sha256_hex(std::string_view data) {
    return hex_encode(sha256(data));
}

std::string Sha256::hex_digest() {
    return hex_encode(digest());
}

}  // namespace kestrelink
