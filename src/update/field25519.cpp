/*
 * Computes modulo p = 2^255 - 19 on five limbs of 51 bits, which leave spare room in 64-bit words,
 * so sums and products can be formed first and carried afterwards. Results of the operators are
 * only loosely reduced: one value may have several limb forms. to_bytes alone produces the unique
 * form below p, so comparisons have to go through it, as is_zero does.
 */
#include "update/field25519.h"

#include <cstddef>

namespace kestrelink::ed25519 {

namespace {

constexpr uint64_t MASK = (uint64_t(1) << 51) - 1;
using u128 = unsigned __int128;

// Every limb below 2^51, but the second below 2^51 + 2^13: the carry out of the top limb comes
// back to the bottom one times 19, since 2^255 = 19 (mod p).
void carry(std::array<uint64_t, 5>& v) {
    for (int i = 0; i < 4; ++i) {
        v[i + 1] += v[i] >> 51;
        v[i] &= MASK;
    }
    const uint64_t top = v[4] >> 51;
    v[4] &= MASK;
    v[0] += top * 19;
    // One more step is enough; what it adds is the small excess the second limb may keep.
    v[1] += v[0] >> 51;
    v[0] &= MASK;
}

}  // namespace

Fe Fe::small(uint32_t value) {
    Fe f;
    // A 32-bit value fits the lowest limb, so no carry is needed.
    f.v_[0] = value;
    return f;
}

// Regroups four 64-bit words into limbs that start at bits 0, 51, 102, 153 and 204. Bit 255 is
// dropped, and a value from p to 2^255 - 1 is kept unreduced.
Fe Fe::from_bytes(const Bytes32& le) {
    uint64_t w[4] = {};
    for (size_t i = 0; i < 32; ++i)
        w[i / 8] |= uint64_t(le[i]) << (8 * (i % 8));
    Fe f;
    f.v_[0] = w[0] & MASK;
    f.v_[1] = (w[0] >> 51 | w[1] << 13) & MASK;
    f.v_[2] = (w[1] >> 38 | w[2] << 26) & MASK;
    f.v_[3] = (w[2] >> 25 | w[3] << 39) & MASK;
    f.v_[4] = (w[3] >> 12) & MASK;
    return f;
}

Bytes32 Fe::to_bytes() const {
    std::array<uint64_t, 5> v = v_;
    carry(v);
    carry(v);
    // Now v < 2^255 + 2^64 < 2p: subtract p once when v + 19 reaches 2^255.
    uint64_t q = (v[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i)
        q = (v[i] + q) >> 51;
    // q is 1 exactly when v >= p, and subtracting p is adding 19 and dropping 2^255. For v = p the
    // 19 carries through all limbs and leaves 0.
    v[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        v[i + 1] += v[i] >> 51;
        v[i] &= MASK;
    }
    v[4] &= MASK;  // drops the 2^255 of q * p
    const uint64_t w[4] = {v[0] | v[1] << 51, v[1] >> 13 | v[2] << 38, v[2] >> 26 | v[3] << 25,
                           v[3] >> 39 | v[4] << 12};
    Bytes32 out{};
    for (size_t i = 0; i < 32; ++i)
        out[i] = static_cast<unsigned char>(w[i / 8] >> (8 * (i % 8)));
    return out;
}

Fe Fe::operator+(const Fe& o) const {
    Fe r;
    for (int i = 0; i < 5; ++i)
        r.v_[i] = v_[i] + o.v_[i];
    // Brings the limbs back below the 2^52 that subtraction and multiplication count on.
    carry(r.v_);
    return r;
}

Fe Fe::operator-(const Fe& o) const {
    // 4p added first keeps every limb from going below zero (the limbs of `o` are below 2^52).
    static constexpr uint64_t FOUR_P_LOW = (uint64_t(1) << 53) - 76;
    // The upper limbs of 4p are 4 * (2^51 - 1), the lowest is 4 * (2^51 - 19).
    static constexpr uint64_t FOUR_P = (uint64_t(1) << 53) - 4;
    Fe r;
    r.v_[0] = v_[0] + FOUR_P_LOW - o.v_[0];
    for (int i = 1; i < 5; ++i)
        r.v_[i] = v_[i] + FOUR_P - o.v_[i];
    carry(r.v_);
    return r;
}

Fe Fe::operator*(const Fe& o) const {
    const auto& a = v_;
    const auto& b = o.v_;
    // Limbs below 2^52 keep every sum of products below 2^111.
    const uint64_t b1 = b[1] * 19, b2 = b[2] * 19, b3 = b[3] * 19, b4 = b[4] * 19;
    u128 r[5];
    // Products whose limb indices add up to 5 or more weigh 2^255 or more and wrap around with a
    // factor of 19; a[1] * b[4] therefore lands in r[0] through b4.
    r[0] = u128(a[0]) * b[0] + u128(a[1]) * b4 + u128(a[2]) * b3 + u128(a[3]) * b2 + u128(a[4]) * b1;
    r[1] = u128(a[0]) * b[1] + u128(a[1]) * b[0] + u128(a[2]) * b4 + u128(a[3]) * b3 + u128(a[4]) * b2;
    r[2] = u128(a[0]) * b[2] + u128(a[1]) * b[1] + u128(a[2]) * b[0] + u128(a[3]) * b4 + u128(a[4]) * b3;
    r[3] = u128(a[0]) * b[3] + u128(a[1]) * b[2] + u128(a[2]) * b[1] + u128(a[3]) * b[0] + u128(a[4]) * b4;
    r[4] = u128(a[0]) * b[4] + u128(a[1]) * b[3] + u128(a[2]) * b[2] + u128(a[3]) * b[1] + u128(a[4]) * b[0];
    for (int i = 0; i < 4; ++i) {
        r[i + 1] += r[i] >> 51;
        r[i] &= MASK;
    }
    // Stays in 128 bits, since the top carry times 19 may not fit 64.
    const u128 low = r[0] + (r[4] >> 51) * 19;
    Fe f;
    f.v_[0] = static_cast<uint64_t>(low & MASK);
    // The second limb takes this last carry without passing it on; it stays well below 2^52.
    f.v_[1] = static_cast<uint64_t>(r[1] + (low >> 51));
    f.v_[2] = static_cast<uint64_t>(r[2]);
    f.v_[3] = static_cast<uint64_t>(r[3]);
    f.v_[4] = static_cast<uint64_t>(r[4] & MASK);
    return f;
}

// Always walks 256 bits from the top; leading zero bits just square 1. Exponent 0 gives 1, and 0
// to the power p - 2 gives 0, so the "inverse" of zero is zero.
Fe Fe::pow(const Bytes32& exponent) const {
    Fe r = small(1);
    for (size_t bit = 256; bit-- > 0;) {
        r = r * r;
        if ((exponent[bit / 8] >> (bit % 8)) & 1) r = r * *this;
    }
    return r;
}

bool Fe::is_zero() const {
    // The limbs alone cannot tell: x - x leaves the limbs of p, which to_bytes turns into zeros.
    return to_bytes() == Bytes32{};
}

}  // namespace kestrelink::ed25519
