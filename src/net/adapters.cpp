/*
 * Turns the platform's raw adapter and route tables into the entries the rest of the program uses.
 * Adapters are filtered, given dotted addresses, judged VPN or not and then sorted, while routes
 * pass unfiltered in table order. A standard exception during a read gives an empty list, so a
 * caller cannot tell a failed read from an empty table.
 */
#include "net/adapters.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "platform/adapters.h"
#include "util/ip.h"
#include "util/lasting.h"

namespace kestrelink {
namespace {

std::string dotted(const platform::Ipv4Bytes& b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

int one_bits(const platform::Ipv4Bytes& mask) {
    int n = 0;
    for (uint8_t byte : mask)
        n += std::popcount(byte);
    return n;
}

bool usable(const std::string& ip) {
    return !ip.starts_with("169.254.") && !ip.starts_with("127.");
}

// The interface type decides first; the pattern is searched only for other types, in name and
// description joined by a space.
bool is_vpn(const AdapterEntry& e) {
    if (e.type == kIfTypePpp || e.type == kIfTypeTunnel) return true;
    return VPN_RE().search(e.name + " " + e.description);
}

}  // namespace

const Regex& VPN_RE() {
    static Lasting<Regex> re(VPN_PATTERN, true);
    return re.get();
}

std::vector<AdapterEntry> adapters() {
    std::vector<platform::Adapter> table;
    try {
        table = platform::adapters_source().read_adapters();
    } catch (const std::exception&) {
        // Callers show what there is; an unreadable table means no adapters, not a failure.
        return {};
    }
    std::vector<AdapterEntry> out;
    for (const auto& a : table) {
        if (!a.up || a.loopback || a.type == kIfTypeSoftwareLoopback) continue;
        AdapterEntry e;
        for (const auto& addr : a.addresses) {
            std::string ip = dotted(addr.ip);
            if (usable(ip)) e.addresses.push_back({std::move(ip), addr.prefix});
        }
        // An adapter left with no usable address is dropped whole, before its other fields are
        // filled.
        if (e.addresses.empty()) continue;
        e.index = a.index;
        e.name = a.name.value_or("");
        e.description = a.description.value_or("");
        e.type = a.type;
        // Must follow the name, description and type, which is_vpn reads from the entry.
        e.vpn = is_vpn(e);
        out.push_back(std::move(e));
    }
    // Stable, so adapters with the same VPN mark and name keep the order of the system's table.
    std::stable_sort(out.begin(), out.end(), [](const AdapterEntry& x, const AdapterEntry& y) {
        if (x.vpn != y.vpn) return !x.vpn;
        return x.name < y.name;  // byte order of UTF-8 is code point order
    });
    return out;
}

std::vector<RouteEntry> routes() {
    std::vector<platform::Route> table;
    try {
        auto& source = platform::adapters_source();
        const size_t count = source.route_count();
        if (count == 0) return {};
        table = source.read_routes(count);
    } catch (const std::exception&) {
        return {};
    }
    std::vector<RouteEntry> out;
    out.reserve(table.size());
    for (const auto& r : table)
        out.push_back({dotted(r.dest), one_bits(r.mask), r.index});
    return out;
}

std::vector<std::string> all_ipv4() {
    return all_ipv4(adapters());
}

std::vector<std::string> all_ipv4(const std::vector<AdapterEntry>& list) {
    std::vector<std::string> out;
    for (const auto& a : list)
        for (const auto& addr : a.addresses)
            out.push_back(addr.ip);
    return out;
}

}  // namespace kestrelink
