#pragma once
// Ed25519 signature verification (plain Ed25519 of RFC 8032, no context, no pre-hashing).
// The release manifest is trusted on this check alone, so the arithmetic is our own (exact
// integers for the interface and the scalars, the field modulo p in field25519.h underneath) and
// takes only SHA-512 from outside. Verification only; the private key never comes near the
// program.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelink::ed25519 {

// An arbitrary-precision integer. Values are immutable; every operation returns a new one.
// `mod` always gives the least non-negative residue, also for a negative operand.
class Integer {
public:
    Integer() = default;           // 0
    Integer(unsigned long value);  // NOLINT: small literals read naturally

    // Little-endian bytes, every bit counted.
    static Integer from_le(std::string_view bytes);
    // Decimal digits with an optional leading "-"; std::invalid_argument for anything else.
    static Integer from_dec(const char* digits);
    // The magnitude as `n` bytes, little-endian; std::length_error when it does not fit.
    std::string to_le(size_t n) const;

    Integer operator+(const Integer& o) const;
    Integer operator-(const Integer& o) const;
    Integer operator*(const Integer& o) const;
    Integer operator>>(int bits) const;
    Integer operator<<(int bits) const;
    Integer mod(const Integer& m) const;
    Integer pow_mod(const Integer& e, const Integer& m) const;

    bool is_zero() const;
    bool bit(int n) const;   // of the magnitude
    int bit_length() const;  // of the magnitude; 0 for 0
    int compare(const Integer& o) const;
    bool operator==(const Integer& o) const { return compare(o) == 0; }
    bool operator<(const Integer& o) const { return compare(o) < 0; }
    bool operator>=(const Integer& o) const { return compare(o) >= 0; }

private:
    // Sign and magnitude; the magnitude in 32-bit limbs, lowest first, with no zero limb on top.
    // Zero is never negative.
    bool negative_ = false;
    std::vector<uint32_t> mag_;
};

// A point in extended twisted Edwards coordinates: x = X/Z, y = Y/Z, x*y = T/Z.
struct Point {
    Integer X, Y, Z, T;
};

// The constants of the curve, derived once when the module loads.
extern const Integer& P;        // the field prime 2^255 - 19
extern const Integer& L;        // the order of the base point
extern const Integer& D;        // the curve constant d
extern const Integer& SQRT_M1;  // a square root of -1 modulo P
extern const Integer& GY;       // y of the base point
extern const Point& G;          // the base point

// The sum of two points; serves for doubling too.
Point _сложить(const Point& a, const Point& b);
// The point multiplied by `k` (k >= 0), double-and-add from the lowest bit.
Point _умножить(const Integer& k, const Point& точка);
// Whether both tuples stand for the same point.
bool _равны(const Point& a, const Point& b);
// x for `y` (below 2^255) whose lowest bit is `знак`; nullopt when there is none.
std::optional<Integer> _x(const Integer& y, int знак);
// Decodes a 32-byte point encoding; nullopt for anything else, non-canonical encodings included.
std::optional<Point> _точка(std::string_view сжатая);

// True when `подпись` was made with the private half of `открытый_ключ` for exactly
// `сообщение`. Malformed input gives false, never an error.
bool проверить(std::string_view открытый_ключ, std::string_view сообщение, std::string_view подпись);
// The same with key and signature as hexadecimal text (either case, blanks around the text and
// between byte pairs allowed); text that is not hexadecimal gives false.
bool проверить_hex(std::string_view открытый_ключ_hex, std::string_view сообщение, std::string_view подпись_hex);

}  // namespace kestrelink::ed25519
