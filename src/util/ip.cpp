#include "util/ip.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace kestrelink {

namespace {

// Clears every bit of `ip` below the first `prefix` bits.
IpAddress masked(IpAddress ip, int prefix) {
    for (int i = 0; i < 16; ++i) {
        const int keep = prefix - i * 8;
        if (keep >= 8) continue;
        ip.bytes[i] &= keep <= 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - keep));
    }
    return ip;
}

// Number of leading one bits when the IPv4 value is ones followed only by zeros.
std::optional<int> leading_ones(uint32_t v) {
    int n = 0;
    while (n < 32 && (v & (0x80000000u >> n)))
        ++n;
    const uint32_t expect = n == 0 ? 0 : 0xFFFFFFFFu << (32 - n);
    if (v != expect) return std::nullopt;
    return n;
}

uint32_t v4_value(const IpAddress& ip) {
    return (uint32_t{ip.bytes[0]} << 24) | (uint32_t{ip.bytes[1]} << 16) | (uint32_t{ip.bytes[2]} << 8) |
           uint32_t{ip.bytes[3]};
}

// Decimal digits only, as a prefix length is written; no sign and no blanks.
std::optional<int> prefix_digits(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 1000) return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<IpAddress> parse_ip(std::string_view text) {
    // inet_pton needs a terminated string, and an embedded NUL must not cut the text short.
    if (text.empty() || text.size() > 64 || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string s(text);
    IpAddress ip;
    if (s.find(':') == std::string::npos) {
        if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
        return ip;
    }
    ip.v6 = true;
    if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) != 1) return std::nullopt;
    return ip;
}

std::optional<int> prefix_from_mask(const IpAddress& mask) {
    if (mask.v6) return std::nullopt;
    const uint32_t v = v4_value(mask);
    if (auto n = leading_ones(v)) return n;
    return leading_ones(~v);
}

std::optional<IpNetwork> parse_network(std::string_view text) {
    const size_t slash = text.find('/');
    auto ip = parse_ip(text.substr(0, slash));
    if (!ip) return std::nullopt;
    int prefix = ip->bits();
    if (slash != std::string_view::npos) {
        const std::string_view tail = text.substr(slash + 1);
        std::optional<int> n = prefix_digits(tail);
        if (!n && !ip->v6) {
            // IPv4 only: the part after "/" may be a dotted netmask or host mask.
            auto mask = parse_ip(tail);
            if (mask && !mask->v6) n = prefix_from_mask(*mask);
        }
        if (!n) return std::nullopt;
        prefix = *n;
        if (prefix > ip->bits()) return std::nullopt;
    }
    return IpNetwork{masked(*ip, prefix), prefix};
}

bool contains(const IpNetwork& net, const IpAddress& ip) {
    if (net.address.v6 != ip.v6) return false;
    return masked(ip, net.prefix) == net.address;
}

bool is_v4_mapped(const IpAddress& ip) {
    if (!ip.v6) return false;
    for (int i = 0; i < 10; ++i)
        if (ip.bytes[i] != 0) return false;
    return ip.bytes[10] == 0xFF && ip.bytes[11] == 0xFF;
}

IpAddress unmap(const IpAddress& ip) {
    if (!is_v4_mapped(ip)) return ip;
    IpAddress v4;
    for (int i = 0; i < 4; ++i)
        v4.bytes[i] = ip.bytes[12 + i];
    return v4;
}

bool is_loopback(const IpAddress& ip) {
    const IpAddress a = unmap(ip);
    if (!a.v6) return a.bytes[0] == 127;
    for (int i = 0; i < 15; ++i)
        if (a.bytes[i] != 0) return false;
    return a.bytes[15] == 1;
}

std::string to_string(const IpAddress& ip) {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(ip.v6 ? AF_INET6 : AF_INET, ip.bytes.data(), buf, sizeof buf);
    return buf;
}

std::string to_string(const IpNetwork& net) {
    return to_string(net.address) + "/" + std::to_string(net.prefix);
}

}  // namespace kestrelink
