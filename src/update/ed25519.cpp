#include "update/ed25519.h"

#include <openssl/bn.h>

#include <new>

#include "util/lasting.h"
#include "util/sha.h"
#include "util/text.h"

namespace kestrelink::ed25519 {

namespace {

BIGNUM* checked(BIGNUM* b) {
    if (b == nullptr) throw std::bad_alloc();
    return b;
}

void ok(int rc) {
    if (rc != 1) throw std::bad_alloc();
}

// OpenSSL's scratch space for multiplications and reductions, one per thread so that any
// thread may verify at the same time.
BN_CTX* ctx() {
    struct Holder {
        BN_CTX* c = checked_ctx();
        ~Holder() { BN_CTX_free(c); }
        static BN_CTX* checked_ctx() {
            BN_CTX* c = BN_CTX_new();
            if (c == nullptr) throw std::bad_alloc();
            return c;
        }
    };
    thread_local Holder holder;
    return holder.c;
}

struct Constants {
    Integer p, l, d, sqrt_m1, gy;
    Point g;
};

const Constants& consts();

std::optional<Integer> recover_x(const Constants& c, const Integer& y, int знак) {
    if (y >= c.p) return std::nullopt;
    const Integer yy = y * y;
    const Integer x2 = ((yy - 1) * (c.d * yy + 1).pow_mod(c.p - 2, c.p)).mod(c.p);
    if (x2.is_zero()) {
        if (знак == 1) return std::nullopt;
        return Integer(0);
    }
    Integer x = x2.pow_mod((c.p + 3) >> 3, c.p);
    if (!(x * x - x2).mod(c.p).is_zero()) x = (x * c.sqrt_m1).mod(c.p);
    if (!(x * x - x2).mod(c.p).is_zero()) return std::nullopt;
    if (static_cast<int>(x.bit(0)) != знак) x = c.p - x;
    return x;
}

Constants derive() {
    Constants c;
    c.p = (Integer(1) << 255) - 19;
    c.l = (Integer(1) << 252) + Integer::from_dec("27742317777372353535851937790883648493");
    c.d = ((Integer(0) - 121665) * Integer(121666).pow_mod(c.p - 2, c.p)).mod(c.p);
    c.sqrt_m1 = Integer(2).pow_mod((c.p - 1) >> 2, c.p);
    c.gy = (Integer(4) * Integer(5).pow_mod(c.p - 2, c.p)).mod(c.p);
    const Integer gx = *recover_x(c, c.gy, 0);
    c.g = Point{gx, c.gy, Integer(1), (gx * c.gy).mod(c.p)};
    return c;
}

// A verification on a detached thread may still run while the process ends.
const Constants& consts() {
    static Lasting<Constants> c(derive());
    return c.get();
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

void Integer::Free::operator()(bignum_st* b) const noexcept {
    BN_free(b);
}

Integer::Integer() : bn_(checked(BN_new())) {}
Integer::Integer(unsigned long value) : bn_(checked(BN_new())) {
    ok(BN_set_word(bn_.get(), value));
}
Integer::Integer(Owned, bignum_st* b) : bn_(checked(b)) {}
Integer::Integer(const Integer& other) : bn_(checked(BN_dup(other.bn_.get()))) {}
Integer& Integer::operator=(const Integer& other) {
    if (this != &other) bn_.reset(checked(BN_dup(other.bn_.get())));
    return *this;
}
Integer::~Integer() = default;

Integer Integer::from_le(std::string_view bytes) {
    return Integer(Owned{}, BN_lebin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()), nullptr));
}

Integer Integer::from_dec(const char* digits) {
    BIGNUM* b = nullptr;
    if (BN_dec2bn(&b, digits) == 0) throw std::bad_alloc();
    return Integer(Owned{}, b);
}

std::string Integer::to_le(size_t n) const {
    std::string out(n, '\0');
    ok(BN_bn2lebinpad(bn_.get(), reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) ==
               static_cast<int>(n)
           ? 1
           : 0);
    return out;
}

std::string Integer::to_dec() const {
    char* s = BN_bn2dec(bn_.get());
    if (s == nullptr) throw std::bad_alloc();
    std::string out(s);
    OPENSSL_free(s);
    return out;
}

Integer Integer::operator+(const Integer& o) const {
    Integer r;
    ok(BN_add(r.bn_.get(), bn_.get(), o.bn_.get()));
    return r;
}

Integer Integer::operator-(const Integer& o) const {
    Integer r;
    ok(BN_sub(r.bn_.get(), bn_.get(), o.bn_.get()));
    return r;
}

Integer Integer::operator*(const Integer& o) const {
    Integer r;
    ok(BN_mul(r.bn_.get(), bn_.get(), o.bn_.get(), ctx()));
    return r;
}

Integer Integer::operator>>(int bits) const {
    Integer r;
    ok(BN_rshift(r.bn_.get(), bn_.get(), bits));
    return r;
}

Integer Integer::operator<<(int bits) const {
    Integer r;
    ok(BN_lshift(r.bn_.get(), bn_.get(), bits));
    return r;
}

Integer Integer::mod(const Integer& m) const {
    Integer r;
    ok(BN_nnmod(r.bn_.get(), bn_.get(), m.bn_.get(), ctx()));
    return r;
}

Integer Integer::pow_mod(const Integer& e, const Integer& m) const {
    const Integer base = mod(m);
    Integer r;
    ok(BN_mod_exp(r.bn_.get(), base.bn_.get(), e.bn_.get(), m.bn_.get(), ctx()));
    return r;
}

bool Integer::is_zero() const {
    return BN_is_zero(bn_.get()) == 1;
}
bool Integer::is_negative() const {
    return BN_is_negative(bn_.get()) == 1;
}
bool Integer::bit(int n) const {
    return BN_is_bit_set(bn_.get(), n) == 1;
}
int Integer::compare(const Integer& o) const {
    return BN_cmp(bn_.get(), o.bn_.get());
}

const Integer& P = consts().p;
const Integer& L = consts().l;
const Integer& D = consts().d;
const Integer& SQRT_M1 = consts().sqrt_m1;
const Integer& GY = consts().gy;
const Point& G = consts().g;

Point _сложить(const Point& a, const Point& b) {
    const Constants& c = consts();
    const Integer A = ((a.Y - a.X) * (b.Y - b.X)).mod(c.p);
    const Integer B = ((a.Y + a.X) * (b.Y + b.X)).mod(c.p);
    const Integer C = (Integer(2) * a.T * b.T * c.d).mod(c.p);
    const Integer Dd = (Integer(2) * a.Z * b.Z).mod(c.p);
    const Integer E = B - A;
    const Integer F = Dd - C;
    const Integer G_ = Dd + C;
    const Integer H = B + A;
    return Point{(E * F).mod(c.p), (G_ * H).mod(c.p), (F * G_).mod(c.p), (E * H).mod(c.p)};
}

Point _умножить(const Integer& k, const Point& точка) {
    Point итог{Integer(0), Integer(1), Integer(1), Integer(0)};
    Point q = точка;
    Integer n = k;
    while (!n.is_zero()) {
        if (n.bit(0)) итог = _сложить(итог, q);
        q = _сложить(q, q);
        n = n >> 1;
    }
    return итог;
}

bool _равны(const Point& a, const Point& b) {
    const Integer& p = consts().p;
    if (!(a.X * b.Z - b.X * a.Z).mod(p).is_zero()) return false;
    return (a.Y * b.Z - b.Y * a.Z).mod(p).is_zero();
}

std::optional<Integer> _x(const Integer& y, int знак) {
    return recover_x(consts(), y, знак);
}

std::optional<Point> _точка(std::string_view сжатая) {
    if (сжатая.size() != 32) return std::nullopt;
    const Integer n = Integer::from_le(сжатая);
    const int знак = n.bit(255) ? 1 : 0;
    const Integer y = n.mod(Integer(1) << 255);
    std::optional<Integer> x = _x(y, знак);
    if (!x) return std::nullopt;
    const Integer t = (*x * y).mod(consts().p);
    return Point{std::move(*x), y, Integer(1), t};
}

bool проверить(std::string_view открытый_ключ, std::string_view сообщение, std::string_view подпись) {
    if (открытый_ключ.size() != 32 || подпись.size() != 64) return false;
    const std::string_view r_bytes = подпись.substr(0, 32);
    const std::optional<Point> A = _точка(открытый_ключ);
    const std::optional<Point> R = _точка(r_bytes);
    if (!A || !R) return false;
    const Integer s = Integer::from_le(подпись.substr(32));
    if (s >= consts().l) return false;
    std::string hashed;
    hashed.reserve(64 + сообщение.size());
    hashed.append(r_bytes).append(открытый_ключ).append(сообщение);
    // Reduced before use: without it an order-2 key would make the result depend on the parity
    // of the unreduced hash.
    const Integer k = Integer::from_le(sha512(hashed)).mod(consts().l);
    return _равны(_умножить(s, consts().g), _сложить(*R, _умножить(k, *A)));
}

bool проверить_hex(std::string_view открытый_ключ_hex, std::string_view сообщение, std::string_view подпись_hex) {
    const std::optional<std::string> key = from_hex(открытый_ключ_hex);
    const std::optional<std::string> sig = from_hex(подпись_hex);
    if (!key || !sig) return false;
    return проверить(*key, сообщение, *sig);
}

}  // namespace kestrelink::ed25519
