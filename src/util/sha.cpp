// What every platform's digests (util/<platform>/sha.cpp) share.
#include "util/sha.h"

#include "util/text.h"

namespace kestrelink {

std::string sha256_hex(std::string_view data) {
    return hex_encode(sha256(data));
}

}  // namespace kestrelink
