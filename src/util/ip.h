#pragma once
// IP addresses and networks as plain values: reading their text forms and the arithmetic the
// peer checks and the scan planning need. No sockets and no name resolution here.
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
// Whether `inner` equals `outer` or lies inside it; false when the families differ.
bool contains(const IpNetwork& outer, const IpNetwork& inner);

// The network of ip/prefix with the host bits cleared; network_of(ip, 24) is the /24 around an
// address. A prefix outside 0 to the family's bits is taken as the nearest end.
IpNetwork network_of(const IpAddress& ip, int prefix);
// The network's last address: every host bit set (an IPv4 network's broadcast address).
IpAddress last_address(const IpNetwork& net);

// An IPv4 network whose first and last addresses both lie in one of the private-use, reserved
// and documentation blocks (0/8, 10/8, 127/8, 169.254/16, 172.16/12, 192.0.0/24, 192.0.0.170/31,
// 192.0.2/24, 192.168/16, 198.18/15, 198.51.100/24, 203.0.113/24, 240/4, 255.255.255.255/32),
// neither of them 192.0.0.9 or 192.0.0.10, which are globally reachable. The shared space
// 100.64/10 is not private. IPv6 networks never are.
bool is_private(const IpNetwork& net);

bool is_v4_mapped(const IpAddress& ip);  // inside ::ffff:0:0/96
// The IPv4 address inside an IPv4-mapped IPv6 address; any other address unchanged.
IpAddress unmap(const IpAddress& ip);
// 127.0.0.0/8, ::1, and ::ffff:127.0.0.0/104.
bool is_loopback(const IpAddress& ip);

std::string to_string(const IpAddress& ip);
std::string to_string(const IpNetwork& net);  // "address/prefix"

// The source that the guesses of the peer `ip` count to: an IPv6 peer's /64, since one network
// hands its hosts ever new addresses from it; an IPv4 peer's own address, also when it comes
// IPv4-mapped. Text that is no address stays as it is.
std::string source_key(std::string_view ip);

}  // namespace kestrelink
