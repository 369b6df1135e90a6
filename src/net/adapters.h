#pragma once
// The IPv4 networks this computer stands in: its working adapters and its routing table.
// Nothing is cached here; every call reads the system afresh (the service keeps a recent list,
// net/adapter_cache.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/adapter_entry.h"
#include "util/unicode_regex.h"

namespace kestrelink {

// Interface types in the Windows numbering, in another case than the macros of its headers.
inline constexpr uint32_t kIfTypePpp = 23;
inline constexpr uint32_t kIfTypeTunnel = 131;
inline constexpr uint32_t kIfTypeSoftwareLoopback = 24;

// Names of VPN products, searched anywhere in "name description", ignoring case.
inline constexpr std::string_view VPN_PATTERN =
    "(VPN|TAP|\\bTUN\\b|WireGuard|Wintun|WireSock|OpenVPN|ZeroTier|Tailscale|Radmin|Hamachi|SoftEther|"
    "Fortinet|FortiClient|AnyConnect|Cisco|Juniper|Pulse|GlobalProtect|PANGP|Amnezia|Outline|NetBird|"
    "Nebula|L2TP|PPTP|IKEv2|SSTP|WAN Miniport|Check Point|Sophos|Kerio|ViPNet|Континент|КриптоПро|Keenetic)";
const Regex& VPN_RE();

struct RouteEntry {
    std::string dest;  // dotted IPv4
    int prefix = 0;    // one bits of the mask, contiguous or not
    uint32_t index = 0;

    bool operator==(const RouteEntry&) const = default;
};

// Adapters that are up, not loopback, with an IPv4 address outside 169.254/16 and 127/8;
// ordinary ones first, VPN ones last, each group by name. Empty when the table cannot be read.
std::vector<AdapterEntry> adapters();
// Every IPv4 route in the table's order; empty when the table cannot be read.
std::vector<RouteEntry> routes();
// The addresses of adapters(), in its order.
std::vector<std::string> all_ipv4();
// The addresses of a list adapters() gave, in its order.
std::vector<std::string> all_ipv4(const std::vector<AdapterEntry>& list);

}  // namespace kestrelink
