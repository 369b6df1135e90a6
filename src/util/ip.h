#pragma once
// IP addresses and networks as plain values: reading their text forms and the arithmetic the
// peer checks need. No sockets and no name resolution here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrelink {

struct IpAddress {
    bool v6 = false;
    // Network byte order; an IPv4 address uses the first four bytes, the rest stay zero.
    std::array<uint8_t, 16> bytes{};

    int bits() const { return v6 ? 128 : 32; }
    bool operator==(const IpAddress&) const = default;
};

struct IpNetwork {
    IpAddress address;  // host bits below the prefix are always clear
    int prefix = 0;

    bool operator==(const IpNetwork&) const = default;
};

// Strict text forms only: dotted-quad IPv4 (no leading zeros) or IPv6 (with an embedded IPv4
// tail allowed). No zone, no blanks.
std::optional<IpAddress> parse_ip(std::string_view text);

// "address", "address/prefix", and for IPv4 also "address/netmask" or "address/hostmask"
// (dotted). Host bits are cleared, so 192.168.1.77/24 reads as 192.168.1.0/24.
std::optional<IpNetwork> parse_network(std::string_view text);

// Prefix length of a dotted IPv4 netmask (255.255.255.0) or host mask (0.0.0.255); netmask wins
// where both readings fit (0.0.0.0 is /0, 255.255.255.255 is /32).
std::optional<int> prefix_from_mask(const IpAddress& mask);

// False when the families differ: an IPv4 address never lies inside an IPv6 network.
bool contains(const IpNetwork& net, const IpAddress& ip);

bool is_v4_mapped(const IpAddress& ip);  // inside ::ffff:0:0/96
// The IPv4 address inside an IPv4-mapped IPv6 address; any other address unchanged.
IpAddress unmap(const IpAddress& ip);
// 127.0.0.0/8, ::1, and ::ffff:127.0.0.0/104.
bool is_loopback(const IpAddress& ip);

std::string to_string(const IpAddress& ip);
std::string to_string(const IpNetwork& net);  // "address/prefix"

}  // namespace kestrelink
