/*
 * Verifies a signature by decoding the key and the signature's first half into points, hashing
 * them with the message, and comparing two point sums. Points travel as field elements inside and
 * become Integer points just at the interface, through fe_point and point_of. The curve constants
 * are computed from small numbers by derive(), once, and shared read-only through consts(). Since
 * derive() runs while consts() is still being built, the helpers it uses take the field constants
 * as a parameter.
 */
#include "update/ed25519.h"

#include <cstring>

#include "update/field25519.h"
#include "util/lasting.h"
#include "util/sha.h"
#include "util/text.h"

namespace kestrelink::ed25519 {

namespace {

// The arithmetic runs on field elements; the Integer points of the interface are converted at
// its edge.
struct FePoint {
    Fe X, Y, Z, T;
};

// Needs 0 <= v < 2^256: to_le drops the sign and throws std::length_error for a wider value.
Bytes32 bytes_of(const Integer& v) {
    const std::string le = v.to_le(32);
    Bytes32 b;
    std::memcpy(b.data(), le.data(), b.size());
    return b;
}

// to_bytes reduces fully, so the result is below p even when the limbs of `f` are not.
Integer integer_of(const Fe& f) {
    const Bytes32 b = f.to_bytes();
    return Integer::from_le(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// What the field arithmetic needs: the exponents of the inverse (p - 2) and of the square root
// candidate ((p + 3) / 8), d, 2d and the square root of -1.
struct FieldConstants {
    Bytes32 inverse_exp, root_exp;
    Fe d, d2, sqrt_m1;
};

// Solves the curve equation for x: x^2 = (y^2 - 1) / (d*y^2 + 1). The division is a power with
// exponent p - 2, which inverts modulo a prime.
std::optional<Fe> recover_x(const FieldConstants& c, const Fe& y, int знак) {
    const Fe one = Fe::small(1);
    const Fe yy = y * y;
    const Fe x2 = (yy - one) * (c.d * yy + one).pow(c.inverse_exp);
    if (x2.is_zero()) {
        // Zero is its own negative, so no x with an odd lowest bit exists here.
        if (знак == 1) return std::nullopt;
        return Fe();
    }
    // As p = 5 (mod 8), this power squares to x2 or to -x2 whenever x2 has a root. In the second
    // case multiplying by sqrt(-1) flips the sign of the square; if the square still differs, x2
    // has no root.
    Fe x = x2.pow(c.root_exp);
    if (!(x * x - x2).is_zero()) x = x * c.sqrt_m1;
    if (!(x * x - x2).is_zero()) return std::nullopt;
    // p is odd, so x and p - x differ in their lowest bit, and negating selects the requested
    // root.
    if (x.low_bit() != знак) x = Fe() - x;
    return x;
}

// This formula has no special cases: it also holds for a == b and for the neutral point, which is
// why multiply() doubles with it. Setting T to E * H keeps x*y = T/Z for the next addition.
FePoint add(const FieldConstants& c, const FePoint& a, const FePoint& b) {
    const Fe A = (a.Y - a.X) * (b.Y - b.X);
    const Fe B = (a.Y + a.X) * (b.Y + b.X);
    const Fe C = a.T * b.T * c.d2;
    const Fe zz = a.Z * b.Z;
    const Fe Dd = zz + zz;
    const Fe E = B - A;
    const Fe F = Dd - C;
    const Fe G_ = Dd + C;
    const Fe H = B + A;
    return FePoint{E * F, G_ * H, F * G_, E * H};
}

// Double-and-add from the lowest bit.
FePoint multiply(const FieldConstants& c, const Integer& k, FePoint q) {
    // Starts from the neutral point (0, 1), so k = 0 returns it. For k = 5 (binary 101) the loop
    // adds q, skips 2q and adds 4q.
    FePoint итог{Fe(), Fe::small(1), Fe::small(1), Fe()};
    const int bits = k.bit_length();
    for (int i = 0; i < bits; ++i) {
        if (k.bit(i)) итог = add(c, итог, q);
        q = add(c, q, q);
    }
    return итог;
}

// Cross-multiplies instead of dividing by Z, which saves two inversions: X/Z of 1/2 and 2/4 match
// because 1*4 = 2*2.
bool equal(const FePoint& a, const FePoint& b) {
    return (a.X * b.Z - b.X * a.Z).is_zero() && (a.Y * b.Z - b.Y * a.Z).is_zero();
}

Point point_of(const FePoint& p) {
    return Point{integer_of(p.X), integer_of(p.Y), integer_of(p.Z), integer_of(p.T)};
}

// Each constant is kept as an Integer for the interface and as field elements for the arithmetic.
struct Constants {
    Integer p, l, d, sqrt_m1, gy;
    Point g;
    FieldConstants f;
    FePoint g_fe;
};

// The order matters: inverse_exp is needed for d and gy, and recover_x reads d, root_exp and
// sqrt_m1.
Constants derive() {
    Constants c;
    c.p = (Integer(1) << 255) - 19;
    c.l = (Integer(1) << 252) + Integer::from_dec("27742317777372353535851937790883648493");
    c.f.inverse_exp = bytes_of(c.p - 2);
    c.f.root_exp = bytes_of((c.p + 3) >> 3);
    c.f.d = (Fe() - Fe::small(121665)) * Fe::small(121666).pow(c.f.inverse_exp);
    c.f.d2 = c.f.d + c.f.d;
    // 2 is not a square modulo p, so 2^((p-1)/2) = -1 and 2^((p-1)/4) is a root of -1.
    c.f.sqrt_m1 = Fe::small(2).pow(bytes_of((c.p - 1) >> 2));
    const Fe gy = Fe::small(4) * Fe::small(5).pow(c.f.inverse_exp);
    const Fe gx = *recover_x(c.f, gy, 0);
    c.g_fe = FePoint{gx, gy, Fe::small(1), gx * gy};
    c.d = integer_of(c.f.d);
    c.sqrt_m1 = integer_of(c.f.sqrt_m1);
    c.gy = integer_of(gy);
    c.g = point_of(c.g_fe);
    return c;
}

// A verification on a detached thread may still run while the process ends.
const Constants& consts() {
    static Lasting<Constants> c(derive());
    return c.get();
}

// Reducing first makes the value fit 32 bytes and turns a negative one into its residue: -1
// becomes p - 1. It reads consts(), so derive() must not call it.
Fe fe_of(const Integer& v) {
    return Fe::from_bytes(bytes_of(v.mod(consts().p)));
}

FePoint fe_point(const Point& p) {
    return FePoint{fe_of(p.X), fe_of(p.Y), fe_of(p.Z), fe_of(p.T)};
}

// A 32-byte encoding; nullopt for a y of p or more and wherever _x gives nothing.
std::optional<FePoint> decode(std::string_view сжатая) {
    if (сжатая.size() != 32) return std::nullopt;
    Bytes32 b;
    std::memcpy(b.data(), сжатая.data(), b.size());
    // The top bit carries the lowest bit of x. It has to be cleared before the comparison below,
    // because from_bytes ignores it and to_bytes never sets it.
    const int знак = b[31] >> 7;
    b[31] &= 0x7F;
    const Fe y = Fe::from_bytes(b);
    // A y of p or more comes back reduced and so differs: the bytes of p return as zeros.
    if (y.to_bytes() != b) return std::nullopt;
    const std::optional<Fe> x = recover_x(consts().f, y, знак);
    if (!x) return std::nullopt;
    return FePoint{*x, y, Fe::small(1), *x * y};
}

bool is_ascii_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Two digits per byte; blanks only between pairs. nullopt for anything else.
std::optional<std::string> from_hex(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    const std::string s = strip(text);
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        if (is_ascii_space(s[i])) {
            ++i;
            continue;
        }
        // A last digit without a partner is refused. Blank text gives an empty string, which
        // проверить then rejects by its length.
        if (i + 1 >= s.size()) return std::nullopt;
        const int hi = hex_value(s[i]);
        const int lo = hex_value(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

}  // namespace

// These references are bound during static initialisation, while consts() builds the values on its
// first call and so works even before that.
const Integer& P = consts().p;
const Integer& L = consts().l;
const Integer& D = consts().d;
const Integer& SQRT_M1 = consts().sqrt_m1;
const Integer& GY = consts().gy;
const Point& G = consts().g;

Point _сложить(const Point& a, const Point& b) {
    return point_of(add(consts().f, fe_point(a), fe_point(b)));
}

Point _умножить(const Integer& k, const Point& точка) {
    return point_of(multiply(consts().f, k, fe_point(точка)));
}

bool _равны(const Point& a, const Point& b) {
    return equal(fe_point(a), fe_point(b));
}

std::optional<Integer> _x(const Integer& y, int знак) {
    // fe_of would silently reduce such a y and give the x of another value.
    if (y >= consts().p) return std::nullopt;
    const std::optional<Fe> x = recover_x(consts().f, fe_of(y), знак);
    if (!x) return std::nullopt;
    return integer_of(*x);
}

std::optional<Point> _точка(std::string_view сжатая) {
    const std::optional<FePoint> p = decode(сжатая);
    if (!p) return std::nullopt;
    return point_of(*p);
}

bool проверить(std::string_view открытый_ключ, std::string_view сообщение, std::string_view подпись) {
    if (открытый_ключ.size() != 32 || подпись.size() != 64) return false;
    const Constants& c = consts();
    const std::string_view r_bytes = подпись.substr(0, 32);
    const std::optional<FePoint> A = decode(открытый_ключ);
    const std::optional<FePoint> R = decode(r_bytes);
    if (!A || !R) return false;
    const Integer s = Integer::from_le(подпись.substr(32));
    // s and s + l give the same multiple of the base point, so this bound leaves one accepted s
    // for each R.
    if (s >= c.l) return false;
    std::string hashed;
    hashed.reserve(64 + сообщение.size());
    hashed.append(r_bytes).append(открытый_ключ).append(сообщение);
    // Reduced before use: without it an order-2 key would make the result depend on the parity
    // of the unreduced hash.
    const Integer k = Integer::from_le(sha512(hashed)).mod(c.l);
    // Tests s*G = R + k*A, where k is the hash of R, key and message in exactly that order.
    return equal(multiply(c.f, s, c.g_fe), add(c.f, *R, multiply(c.f, k, *A)));
}

bool проверить_hex(std::string_view открытый_ключ_hex, std::string_view сообщение, std::string_view подпись_hex) {
    const std::optional<std::string> key = from_hex(открытый_ключ_hex);
    const std::optional<std::string> sig = from_hex(подпись_hex);
    if (!key || !sig) return false;
    return проверить(*key, сообщение, *sig);
}

}  // namespace kestrelink::ed25519
