#pragma once
// The field of integers modulo p = 2^255 - 19, in five limbs of 51 bits, for the Ed25519 checks.
// Every operation returns a value whose limbs are carried (each below 2^52), so any result may
// enter any further operation; to_bytes gives the least non-negative residue. Keys and signatures
// are public, so nothing here needs to run in constant time. Nothing throws.
#include <array>
#include <cstdint>

namespace kestrelink::ed25519 {

using Bytes32 = std::array<unsigned char, 32>;

class Fe {
public:
    Fe() = default;  // 0
    static Fe small(uint32_t value);
    // The lowest 255 bits of a little-endian number (values from p up to 2^255 - 1 wrap).
    static Fe from_bytes(const Bytes32& le);
    Bytes32 to_bytes() const;  // little-endian, in [0, p)

    Fe operator+(const Fe& o) const;
    Fe operator-(const Fe& o) const;
    Fe operator*(const Fe& o) const;
    // This value to the power of a 256-bit little-endian exponent.
    Fe pow(const Bytes32& exponent) const;

    bool is_zero() const;
    int low_bit() const { return to_bytes()[0] & 1; }

private:
    std::array<uint64_t, 5> v_{};
};

}  // namespace kestrelink::ed25519
