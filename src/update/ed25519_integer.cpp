// The exact integers of the Ed25519 interface: sign and magnitude over 32-bit limbs, schoolbook
// multiplication and long division. Sizes stay near 512 bits, so nothing cleverer pays.
#include <bit>
#include <stdexcept>

#include "update/ed25519.h"

namespace kestrelink::ed25519 {

namespace {

using Limbs = std::vector<uint32_t>;

// Restores the form the rest relies on: compare_mag orders by limb count first, and zero is
// recognised by an empty vector.
void trim(Limbs& a) {
    while (!a.empty() && a.back() == 0)
        a.pop_back();
}

// More limbs means a larger number, which holds only for trimmed input; equal lengths are decided
// by the highest limb that differs.
int compare_mag(const Limbs& a, const Limbs& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Limbs add_mag(const Limbs& a, const Limbs& b) {
    const Limbs& big = a.size() >= b.size() ? a : b;
    const Limbs& low = a.size() >= b.size() ? b : a;
    // One limb more than the longer operand, for the final carry.
    Limbs r(big.size() + 1);
    uint64_t carry = 0;
    for (size_t i = 0; i < big.size(); ++i) {
        const uint64_t t = uint64_t(big[i]) + (i < low.size() ? low[i] : 0) + carry;
        r[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    r[big.size()] = static_cast<uint32_t>(carry);
    trim(r);
    return r;
}

// a - b for a >= b.
Limbs sub_mag(const Limbs& a, const Limbs& b) {
    // With a < b the last borrow would be lost, so callers compare first. Example: {0, 1} - {1}
    // gives t = -1 in the low limb, stored as 0xFFFFFFFF with a borrow that clears the upper limb.
    Limbs r(a.size());
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t t = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
        borrow = t < 0 ? 1 : 0;
        r[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    trim(r);
    return r;
}

Limbs mul_mag(const Limbs& a, const Limbs& b) {
    if (a.empty() || b.empty()) return {};
    Limbs r(a.size() + b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            // Cannot overflow: (2^32 - 1)^2 + 2*(2^32 - 1) is exactly 2^64 - 1.
            const uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // Plain assignment is enough, as no earlier row has reached this limb.
        r[i + b.size()] = static_cast<uint32_t>(carry);
    }
    trim(r);
    return r;
}

// Needs bits >= 0. Shifting {3} by 33 moves it one limb up and one bit left: {0, 6}.
Limbs shl_mag(const Limbs& a, int bits) {
    if (a.empty()) return {};
    const size_t words = static_cast<size_t>(bits) / 32;
    const int rest = bits % 32;
    Limbs r(a.size() + words + 1);
    for (size_t i = 0; i < a.size(); ++i) {
        r[i + words] |= a[i] << rest;
        // The test avoids a shift by 32, which is undefined for a 32-bit limb.
        if (rest != 0) r[i + words + 1] |= a[i] >> (32 - rest);
    }
    trim(r);
    return r;
}

Limbs shr_mag(const Limbs& a, int bits) {
    const size_t words = static_cast<size_t>(bits) / 32;
    const int rest = bits % 32;
    // Everything is shifted out; this also covers zero and keeps the size below from wrapping.
    if (words >= a.size()) return {};
    Limbs r(a.size() - words);
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = a[i + words] >> rest;
        if (rest != 0 && i + words + 1 < a.size()) r[i] |= a[i + words + 1] << (32 - rest);
    }
    trim(r);
    return r;
}

// u mod v for v > 0, by long division one limb of quotient at a time (Knuth's algorithm D).
Limbs rem_mag(const Limbs& u, const Limbs& v) {
    // Past this point u has at least as many limbs as v, so the loop below runs at least once.
    if (compare_mag(u, v) < 0) return u;
    // The general path reads the divisor's second limb, so a single limb is divided separately.
    // For u = 2^32 and v = 10 the running remainder goes 1, then 2^32 % 10 = 6.
    if (v.size() == 1) {
        uint64_t r = 0;
        for (size_t i = u.size(); i-- > 0;)
            r = ((r << 32) | u[i]) % v[0];
        Limbs out{static_cast<uint32_t>(r)};
        trim(out);
        return out;
    }
    // Normalized so that the top limb of the divisor has its high bit set: the estimate of each
    // quotient limb is then at most two too large.
    const int s = std::countl_zero(v.back());
    Limbs vn = shl_mag(v, s);
    Limbs un = shl_mag(u, s);
    // shl_mag trims its result, but the loop needs the extra top limb even when it is zero.
    un.resize(u.size() + 1, 0);
    const size_t n = vn.size();
    const uint64_t base = uint64_t(1) << 32;
    for (size_t j = un.size() - n; j-- > 0;) {
        // Estimates the quotient limb from the top two limbs of the current remainder and the top
        // limb of the divisor; the loop below corrects it with one more limb of each.
        const uint64_t top = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            // From here rhat << 32 would overflow, and the estimate can no longer fail the test.
            if (rhat >= base) break;
        }
        // Subtracts qhat * vn in place. The borrow joins the high half of each product with what
        // the low half lacked; t >> 32 is negative when t is.
        int64_t borrow = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = qhat * vn[i];
            const int64_t t = int64_t(un[i + j]) - borrow - int64_t(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<uint32_t>(t);
            borrow = int64_t(p >> 32) - (t >> 32);
        }
        const int64_t t = int64_t(un[j + n]) - borrow;
        un[j + n] = static_cast<uint32_t>(t);
        if (t < 0) {
            // One too many: add the divisor back.
            uint64_t carry = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t sum = uint64_t(un[i + j]) + vn[i] + carry;
                un[i + j] = static_cast<uint32_t>(sum);
                carry = sum >> 32;
            }
            // This carry cancels the borrow that made the top limb negative; the cast drops the
            // overflow.
            un[j + n] = static_cast<uint32_t>(un[j + n] + carry);
        }
    }
    un.resize(n);
    trim(un);
    // Both operands were multiplied by 2^s, so the remainder was too and is shifted back.
    return shr_mag(un, s);
}

}  // namespace

// Zero adds no limb, and the last limb pushed is never zero, so the result needs no trim.
Integer::Integer(unsigned long value) {
    // unsigned long has 32 bits on Windows, 64 here.
    for (uint64_t rest = value; rest != 0; rest >>= 32)
        mag_.push_back(static_cast<uint32_t>(rest));
}

Integer Integer::from_le(std::string_view bytes) {
    Integer r;
    // Rounds up to whole limbs: 5 bytes take 2. Zero bytes at the high end are trimmed off
    // afterwards.
    r.mag_.assign((bytes.size() + 3) / 4, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        r.mag_[i / 4] |= uint32_t(static_cast<unsigned char>(bytes[i])) << (8 * (i % 4));
    trim(r.mag_);
    return r;
}

Integer Integer::from_dec(const char* digits) {
    std::string_view text(digits);
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.empty()) throw std::invalid_argument("no digits");
    Integer r;
    for (char c : text) {
        if (c < '0' || c > '9') throw std::invalid_argument("not a decimal digit");
        r = r * 10 + Integer(static_cast<unsigned long>(c - '0'));
    }
    // The sign is set last, because the digits are added to a growing positive value. "-0" becomes
    // plain 0.
    r.negative_ = negative && !r.is_zero();
    return r;
}

// Bytes past `n` are still read, to make sure they are zero: 300 as one byte throws, since its
// second byte is 1, while 255 fits. The sign is not written.
std::string Integer::to_le(size_t n) const {
    std::string out(n, '\0');
    for (size_t i = 0; i < mag_.size() * 4; ++i) {
        const auto byte = static_cast<unsigned char>(mag_[i / 4] >> (8 * (i % 4)));
        if (i < n)
            out[i] = static_cast<char>(byte);
        else if (byte != 0)
            throw std::length_error("integer wider than " + std::to_string(n) + " bytes");
    }
    return out;
}

// Equal signs add magnitudes; otherwise the smaller is subtracted from the larger, whose sign
// wins: 5 + (-8) gives 3 with the sign of -8, so -3.
Integer Integer::operator+(const Integer& o) const {
    Integer r;
    if (negative_ == o.negative_) {
        r.mag_ = add_mag(mag_, o.mag_);
        r.negative_ = negative_;
    } else if (compare_mag(mag_, o.mag_) >= 0) {
        r.mag_ = sub_mag(mag_, o.mag_);
        r.negative_ = negative_;
    } else {
        r.mag_ = sub_mag(o.mag_, mag_);
        r.negative_ = o.negative_;
    }
    // -5 + 5 would otherwise leave a negative zero, which compare() would place below 0.
    if (r.mag_.empty()) r.negative_ = false;
    return r;
}

Integer Integer::operator-(const Integer& o) const {
    Integer negated = o;
    negated.negative_ = !o.negative_ && !o.is_zero();
    return *this + negated;
}

Integer Integer::operator*(const Integer& o) const {
    Integer r;
    r.mag_ = mul_mag(mag_, o.mag_);
    r.negative_ = !r.mag_.empty() && negative_ != o.negative_;
    return r;
}

// Shifts the magnitude, so negative values round toward zero: -3 >> 1 is -1.
Integer Integer::operator>>(int bits) const {
    Integer r;
    r.mag_ = shr_mag(mag_, bits);
    r.negative_ = negative_ && !r.mag_.empty();
    return r;
}

Integer Integer::operator<<(int bits) const {
    Integer r;
    r.mag_ = shl_mag(mag_, bits);
    r.negative_ = negative_;
    return r;
}

Integer Integer::mod(const Integer& m) const {
    if (m.is_zero()) throw std::domain_error("modulo 0");
    Integer r;
    r.mag_ = rem_mag(mag_, m.mag_);
    // Moves a negative operand's remainder into range: -7 mod 3 has magnitude remainder 1 and
    // becomes 3 - 1 = 2. A zero remainder must stay, or the result would equal m.
    if (negative_ && !r.mag_.empty()) r.mag_ = sub_mag(m.mag_, r.mag_);
    return r;
}

// Square-and-multiply from the highest bit of e, whose sign is ignored. For 3^5 mod 7 the values
// of r are 3, 2, 5.
Integer Integer::pow_mod(const Integer& e, const Integer& m) const {
    const Integer base = mod(m);
    // Reduced as well, so that modulo 1 gives 0 even for e = 0.
    Integer r = Integer(1).mod(m);
    for (int i = e.bit_length() - 1; i >= 0; --i) {
        r = (r * r).mod(m);
        if (e.bit(i)) r = (r * base).mod(m);
    }
    return r;
}

bool Integer::is_zero() const {
    return mag_.empty();
}

bool Integer::bit(int n) const {
    const size_t word = static_cast<size_t>(n) / 32;
    // Bits above the top limb read as 0, and so do negative positions.
    return n >= 0 && word < mag_.size() && ((mag_[word] >> (n % 32)) & 1) != 0;
}

int Integer::bit_length() const {
    if (mag_.empty()) return 0;
    // Relies on a nonzero top limb: 2^32 is {0, 1}, so 64 - 31 = 33.
    return static_cast<int>(mag_.size() * 32) - std::countl_zero(mag_.back());
}

int Integer::compare(const Integer& o) const {
    if (negative_ != o.negative_) return negative_ ? -1 : 1;
    const int c = compare_mag(mag_, o.mag_);
    // Of two negative numbers the one with the larger magnitude is smaller.
    return negative_ ? -c : c;
}

}  // namespace kestrelink::ed25519
