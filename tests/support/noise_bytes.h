#pragma once
// Bytes that look like noise and come again from the same seed: job data in which every byte
// value occurs and a byte in the wrong place shows.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrelink::test {

inline std::string noise_bytes(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed == 0 ? 1 : seed;  // xorshift never leaves 0
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

}  // namespace kestrelink::test
