#include "net/adapters.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>

#include "common/record_fields.h"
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

// A whole number from 0 to `most`, else 0.
long long whole_or_zero(const Json& j, const char* key, long long most) {
    const Json v = json_member(j, key);
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(most) ? v.get<long long>() : 0;
    if (!v.is_number_integer()) return 0;
    const long long n = v.get<long long>();
    return n >= 0 && n <= most ? n : 0;
}

bool is_vpn(const AdapterEntry& e) {
    if (e.type == kIfTypePpp || e.type == kIfTypeTunnel) return true;
    return VPN_RE().search(e.name + " " + e.description);
}

}  // namespace

const Regex& VPN_RE() {
    static Lasting<Regex> re(VPN_PATTERN, true);
    return re.get();
}

Json to_json(const AdapterEntry& entry) {
    Json addresses = Json::array();
    for (const auto& a : entry.addresses)
        addresses.push_back(Json{{"ip", a.ip}, {"prefix", a.prefix}});
    return Json{{"index", entry.index}, {"name", entry.name}, {"description", entry.description},
                {"type", entry.type},   {"vpn", entry.vpn},   {"addresses", std::move(addresses)}};
}

void from_json(const Json& j, AdapterEntry& entry) {
    require_object(j);
    AdapterEntry out{.index = static_cast<uint32_t>(whole_or_zero(j, "index", UINT32_MAX)),
                     .name = text_or(j, "name"),
                     .description = text_or(j, "description"),
                     .type = static_cast<uint32_t>(whole_or_zero(j, "type", UINT32_MAX)),
                     .vpn = json_member(j, "vpn") == Json(true)};
    const Json addresses = json_member(j, "addresses");
    if (addresses.is_array()) {
        for (const Json& a : addresses)
            if (a.is_object())
                out.addresses.push_back(
                    {.ip = text_or(a, "ip"), .prefix = static_cast<int>(whole_or_zero(a, "prefix", INT_MAX))});
    }
    entry = std::move(out);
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
        if (e.addresses.empty()) continue;
        e.index = a.index;
        e.name = a.name.value_or("");
        e.description = a.description.value_or("");
        e.type = a.type;
        e.vpn = is_vpn(e);
        out.push_back(std::move(e));
    }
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
