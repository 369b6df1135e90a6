// Uniform draws over the platform's random bytes (util/<platform>/random.cpp).
#include "util/random.h"

#include <cstdint>

#include "util/errors.h"

namespace kestrelink {

namespace {

// Draws are 32 bits; those at or above the largest multiple of the range's size are thrown
// away, so every value of the range is equally likely.
std::uint64_t draw_limit(size_t size) {
    const std::uint64_t range = std::uint64_t{1} << 32;
    return range - range % size;
}

std::uint64_t draw_value(const std::string& bytes, size_t at) {
    std::uint64_t v = 0;
    for (size_t k = 0; k < 4; ++k)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

}  // namespace

std::string random_choice(std::string_view alphabet, size_t n) {
    if (n == 0) return {};
    if (alphabet.empty()) throw RuntimeError("пустой алфавит");
    const std::uint64_t limit = draw_limit(alphabet.size());
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        std::string r = random_bytes(4 * (n - out.size()));
        for (size_t i = 0; i + 4 <= r.size() && out.size() < n; i += 4) {
            std::uint64_t v = draw_value(r, i);
            if (v < limit) out += alphabet[v % alphabet.size()];
        }
    }
    return out;
}

size_t random_below(size_t n) {
    if (n == 0 || n > std::uint64_t{1} << 32) throw RuntimeError("случайное число: диапазон вне 1…2^32");
    const std::uint64_t limit = draw_limit(n);
    for (;;) {
        std::uint64_t v = draw_value(random_bytes(4), 0);
        if (v < limit) return static_cast<size_t>(v % n);
    }
}

}  // namespace kestrelink
