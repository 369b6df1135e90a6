/*
 * Turns text into IP address and network values, does prefix arithmetic on them and writes them
 * back as text. Text enters through parse_ip, which picks the IPv4 or IPv6 reader by the presence
 * of a colon; parse_network builds on it, reads the prefix or mask and clears the host bits. The
 * containment tests compare whole values, so they rest on two rules kept here: a network's address
 * has no host bits set, and an IPv4 address leaves its last twelve bytes zero. Unreadable text
 * comes back as nullopt, not as an exception.
 */
#include "util/ip.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// Dotted-quad IPv4 as the system's own reader takes it: four decimal parts of 0-255, no part
// with a leading zero, nothing else.
bool parse_v4(std::string_view s, uint8_t* out) {
    int parts = 0;
    int value = -1;  // -1: no digit yet in this part
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            // A part that is already 0 takes no further digit, so "0" passes while "00" and "01"
            // fail.
            if (value == 0) return false;
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            // Checked after every digit, so value never exceeds 2559 and cannot overflow, however
            // long the text is.
            if (value > 255) return false;
        } else if (c == '.' && value >= 0 && parts < 3) {
            out[parts++] = static_cast<uint8_t>(value);
            value = -1;
        } else {
            return false;
        }
    }
    // The last part has no dot after it and is stored here. "1.2.3" arrives with parts at 2, and
    // "1.2.3." with value back at -1; both fail.
    if (value < 0 || parts != 3) return false;
    out[3] = static_cast<uint8_t>(value);
    return true;
}

// IPv6 text: up to eight groups of one to four hexadecimal digits, one "::" standing for one or
// more zero groups, and the last 32 bits optionally in dotted-quad form.
bool parse_v6(std::string_view s, std::array<uint8_t, 16>& out) {
    // Groups are collected here, so `out` stays untouched when the text is refused.
    std::array<uint8_t, 16> bytes{};
    size_t at = 0;              // bytes filled
    std::optional<size_t> gap;  // where "::" stands
    // The loop below expects a group first, so a leading "::" is taken off beforehand; "::" alone
    // is the all-zero address.
    if (s.starts_with("::")) {
        gap = 0;
        s.remove_prefix(2);
        if (s.empty()) {
            out = bytes;
            return true;
        }
    } else if (s.starts_with(":")) {
        return false;
    }
    while (true) {
        const size_t end = s.find(':');
        const std::string_view group = s.substr(0, end);
        if (end == std::string_view::npos && group.find('.') != std::string_view::npos) {
            if (at + 4 > 16 || !parse_v4(group, &bytes[at])) return false;
            at += 4;
            break;
        }
        if (group.empty() || group.size() > 4 || at + 2 > 16) return false;
        unsigned value = 0;
        for (char c : group) {
            const int d = hex_value(c);
            if (d < 0) return false;
            value = value * 16 + static_cast<unsigned>(d);
        }
        bytes[at++] = static_cast<uint8_t>(value >> 8);
        bytes[at++] = static_cast<uint8_t>(value & 0xFF);
        if (end == std::string_view::npos) break;
        s.remove_prefix(end + 1);
        if (s.starts_with(":")) {
            // With two gaps the number of zeros each stands for would be undecidable.
            if (gap) return false;
            gap = at;
            s.remove_prefix(1);
            if (s.empty()) break;
        } else if (s.empty()) {
            return false;  // a single ":" at the end
        }
    }
    if (gap) {
        // "::" stands for at least one zero group.
        if (at == 16) return false;
        // Moves the bytes read after the gap to the end, last byte first because the ranges may
        // overlap, then clears what lies between. For "1::2", at is 4 and the gap 2, so two bytes
        // move to 14 and 15 and bytes 2 to 13 become zero.
        const size_t tail = at - *gap;
        for (size_t i = 0; i < tail; ++i)
            bytes[15 - i] = bytes[at - 1 - i];
        for (size_t i = *gap; i < 16 - tail; ++i)
            bytes[i] = 0;
    } else if (at != 16) {
        return false;
    }
    out = bytes;
    return true;
}

std::string v4_text(const uint8_t* b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// The system's text form: lower-case groups without leading zeros, the longest run of two or
// more zero groups (the first of equal runs) as "::", and the IPv4-compatible and IPv4-mapped
// addresses with their last 32 bits in dotted-quad form.
std::string v6_text(const std::array<uint8_t, 16>& b) {
    unsigned words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = (unsigned{b[2 * i]} << 8) | b[2 * i + 1];
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && words[j] == 0)
            ++j;
        // Strictly longer, so the first of equal runs stays: in 1:0:0:2:0:0:3:4 the run at index 1
        // wins.
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    if (best_len < 2) best = -1;
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (best >= 0 && i >= best && i < best + best_len) {
            // One colon for the whole run; the second comes from the group after it, or from the
            // check after the loop when the run reaches the end.
            if (i == best) out += ':';
            continue;
        }
        if (i != 0) out += ':';
        // The run must start at 0 and stop right before the last 32 bits, or before an ffff group
        // ahead of them. "::1" has a run of seven, so it never gets here and stays hexadecimal.
        if (i == 6 && best == 0 && (best_len == 6 || (best_len == 5 && words[5] == 0xFFFF))) {
            out += v4_text(&b[12]);
            return out;
        }
        char group[8];
        std::snprintf(group, sizeof group, "%x", words[i]);
        out += group;
    }
    if (best >= 0 && best + best_len == 8) out += ':';
    return out;
}

// Clears every bit of `ip` below the first `prefix` bits.
IpAddress masked(IpAddress ip, int prefix) {
    for (int i = 0; i < 16; ++i) {
        // How many bits of this byte belong to the prefix. For /20, byte 2 has keep 4 and is
        // masked with 0xF0, and the bytes after it become 0.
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
        // Stops long input before int overflows; the caller compares the result with the family's
        // real limit.
        if (v > 1000) return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<IpAddress> parse_ip(std::string_view text) {
    IpAddress ip;
    if (text.find(':') == std::string_view::npos) {
        if (!parse_v4(text, ip.bytes.data())) return std::nullopt;
        return ip;
    }
    ip.v6 = true;
    if (!parse_v6(text, ip.bytes)) return std::nullopt;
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
        // Plain digits are a prefix length; a dotted tail fails that reading because of its dots
        // and is tried as a mask.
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

// Masks the address to the network's prefix and compares; a network with host bits left set would
// match nothing.
bool contains(const IpNetwork& net, const IpAddress& ip) {
    if (net.address.v6 != ip.v6) return false;
    return masked(ip, net.prefix) == net.address;
}

// An inner network at least as long as the outer one lies inside it as soon as its first address
// does.
bool contains(const IpNetwork& outer, const IpNetwork& inner) {
    return inner.prefix >= outer.prefix && contains(outer, inner.address);
}

IpNetwork network_of(const IpAddress& ip, int prefix) {
    prefix = std::clamp(prefix, 0, ip.bits());
    return IpNetwork{masked(ip, prefix), prefix};
}

IpAddress last_address(const IpNetwork& net) {
    IpAddress last = net.address;
    for (int i = 0; i < last.bits() / 8; ++i) {
        const int keep = net.prefix - i * 8;
        if (keep >= 8) continue;
        last.bytes[i] |= keep <= 0 ? 0xFF : static_cast<uint8_t>(0xFF >> keep);
    }
    return last;
}

bool is_private(const IpNetwork& net) {
    static const Lasting<std::vector<IpNetwork>> blocks([] {
        std::vector<IpNetwork> out;
        for (const char* text : {"0.0.0.0/8", "10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                                 "192.0.0.0/24", "192.0.0.170/31", "192.0.2.0/24", "192.168.0.0/16", "198.18.0.0/15",
                                 "198.51.100.0/24", "203.0.113.0/24", "240.0.0.0/4", "255.255.255.255/32"})
            out.push_back(*parse_network(text));
        return out;
    }());
    static const Lasting<IpAddress> reachable_9(*parse_ip("192.0.0.9"));
    static const Lasting<IpAddress> reachable_10(*parse_ip("192.0.0.10"));

    if (net.address.v6) return false;
    for (const IpAddress& end : {net.address, last_address(net)})
        if (end == reachable_9.get() || end == reachable_10.get()) return false;
    // Both ends in one block is the network lying inside that block.
    return std::any_of(blocks.get().begin(), blocks.get().end(),
                       [&](const IpNetwork& block) { return contains(block, net); });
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
    return ip.v6 ? v6_text(ip.bytes) : v4_text(ip.bytes.data());
}

std::string to_string(const IpNetwork& net) {
    return to_string(net.address) + "/" + std::to_string(net.prefix);
}

std::string source_key(std::string_view ip) {
    constexpr int V6_SOURCE_PREFIX = 64;
    const std::optional<IpAddress> address = parse_ip(ip);
    if (!address) return std::string(ip);
    const IpAddress a = unmap(*address);
    return a.v6 ? to_string(network_of(a, V6_SOURCE_PREFIX)) : to_string(a);
}

}  // namespace kestrelink
