#include "net/scan_plan.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/record_fields.h"
#include "net/adapters.h"
#include "platform/resolver.h"
#include "util/lasting.h"
#include "util/text.h"
#include "util/unicode_regex.h"

namespace kestrelink {

namespace {

constexpr const char* TYPED_SOURCE = "указано вручную";
constexpr const char* ROUTE_SUFFIX = " (маршрут)";
constexpr const char* TOO_LARGE =
    ") слишком большая — обойду только /24 вокруг своего адреса или укажите адреса вручную";

// Smaller networks of an own address are walked whole; from this size on only the /24 around
// the address, since a larger one would take minutes of probes.
constexpr int OWN_WHOLE_FROM = 22;
// Larger networks of a route or a typed entry are not walked at all, only reported.
constexpr int LARGEST_WALKED = 20;

bool is_separator(char32_t cp) {
    return cp == U',' || cp == U';' || is_space(cp);
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A host and a port: the host of word characters of any script, "." and "-".
const Regex& host_port() {
    static Lasting<Regex> re("[\\w.-]+:[0-9]{1,5}", false);
    return re.get();
}

// Digits as a number that stops growing well past any octet: a number of any length is read
// without overflow and still compares as too large.
int saturated(std::string_view digits) {
    int v = 0;
    for (char c : digits)
        v = std::min(v * 10 + (c - '0'), 1000);
    return v;
}

struct Range {
    std::string prefix;  // the three groups with their dots, as typed
    int lo = 0;
    int hi = 0;  // at most 255; below lo when nothing is to be added
};

// "a.b.c.x-y": three groups of digits each followed by ".", then two numbers around "-".
std::optional<Range> range_form(std::string_view piece) {
    const size_t dash = piece.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view left = piece.substr(0, dash);
    const std::string_view right = piece.substr(dash + 1);
    size_t at = 0;
    for (int group = 0; group < 3; ++group) {
        const size_t dot = left.find('.', at);
        if (dot == std::string_view::npos || !all_digits(left.substr(at, dot - at))) return std::nullopt;
        at = dot + 1;
    }
    if (!all_digits(left.substr(at)) || !all_digits(right)) return std::nullopt;
    const int a = saturated(left.substr(at));
    const int b = saturated(right);
    return Range{std::string(left.substr(0, at)), std::min(a, b), std::min(std::max(a, b), 255)};
}

bool address_form(std::string_view piece) {
    return piece.find_first_not_of("0123456789./") == std::string_view::npos;
}

// Appends the networks of one piece; false when the piece cannot be read or resolved.
bool read_piece(const std::string& piece, std::vector<IpNetwork>& nets) {
    if (const auto range = range_form(piece)) {
        for (int x = range->lo; x <= range->hi; ++x) {
            // Only the typed groups can fail, and they fail already for the first address.
            const auto ip = parse_ip(range->prefix + std::to_string(x));
            if (!ip) return false;
            nets.push_back(network_of(*ip, 32));
        }
        return true;
    }
    if (address_form(piece)) {
        const auto net = parse_network(piece);
        if (!net) return false;
        nets.push_back(*net);
        return true;
    }
    try {
        const auto ip = platform::resolver().ipv4_of(piece);
        if (!ip || ip->v6) return false;
        nets.push_back(network_of(*ip, 32));
        return true;
    } catch (const std::exception&) {
        // A failing look-up is one unreadable piece, never a failed plan.
        return false;
    }
}

// The targets and notes of one scan_plan call.
class Planning {
public:
    // The one step through which a network is planned.
    void add(const IpNetwork& net, const std::string& source, bool vpn) {
        if (net.prefix < LARGEST_WALKED) {
            notes.push_back(to_string(net) + " (" + source + TOO_LARGE);
            return;
        }
        for (const IpNetwork& earlier : planned_)
            if (contains(earlier, net)) return;
        planned_.push_back(net);
        targets.push_back({to_string(net), source, vpn});
    }

    std::vector<ScanTarget> targets;
    std::vector<std::string> notes;

private:
    std::vector<IpNetwork> planned_;
};

// The network planned for an own address, which also collects the broadcast address of its
// real network. A prefix of 0, 31, 32 or more (any value the system reports) is no network with
// a broadcast address; the /24 around the address is walked instead.
IpNetwork own_network(const IpAddress& ip, int prefix, std::set<std::string>& broadcasts) {
    if (prefix > 0 && prefix <= 30) {
        const IpNetwork net = network_of(ip, prefix);
        broadcasts.insert(to_string(last_address(net)));
        if (prefix >= OWN_WHOLE_FROM) return net;
    }
    return network_of(ip, 24);
}

// Routes that lead nowhere a scan could reach: multicast, broadcast, loopback, link-local.
bool unreachable_route(const std::string& dest) {
    for (const char* start : {"224.", "255.", "127.", "169.254."})
        if (dest.starts_with(start)) return true;
    return false;
}

// The texts of the list under `key`; what is no text is passed over.
std::vector<std::string> texts_in(const Json& j, const char* key) {
    std::vector<std::string> out;
    const Json list = json_member(j, key);
    if (!list.is_array()) return out;
    for (const Json& t : list)
        if (t.is_string()) out.push_back(t.get<std::string>());
    return out;
}

}  // namespace

Json to_json(const ScanTarget& target) {
    return Json{{"net", target.net}, {"source", target.source}, {"vpn", target.vpn}};
}

Json to_json(const ScanPlan& plan) {
    return Json{{"targets", list_json(plan.targets)},
                {"broadcasts", plan.broadcasts},
                {"own", plan.own},
                {"notes", plan.notes}};
}

void from_json(const Json& j, ScanTarget& target) {
    require_object(j);
    target = ScanTarget{
        .net = text_or(j, "net"), .source = text_or(j, "source"), .vpn = json_member(j, "vpn") == Json(true)};
}

void from_json(const Json& j, ScanPlan& plan) {
    require_object(j);
    ScanPlan out;
    out.targets = objects_in<ScanTarget>(j, "targets");
    out.broadcasts = texts_in(j, "broadcasts");
    out.own = texts_in(j, "own");
    out.notes = texts_in(j, "notes");
    plan = std::move(out);
}

std::string _host_only(std::string_view part) {
    std::string_view s = part;
    size_t letters = 0;
    while (letters < s.size() && is_ascii_letter(s[letters]))
        ++letters;
    if (letters > 0 && s.substr(letters).starts_with("://")) {
        s.remove_prefix(letters + 3);
        s = s.substr(0, s.find('/'));
    } else if (s.starts_with('\\') || s.starts_with("//")) {
        s.remove_prefix(std::min(s.find_first_not_of("\\/"), s.size()));
        s = s.substr(0, s.find_first_of("\\/"));
    } else {
        s = s.substr(0, s.find('\\'));
    }
    if (host_port().full_match(s)) s = s.substr(0, s.find(':'));
    return std::string(s);
}

ParsedTargets parse_targets(std::string_view text) {
    ParsedTargets out;
    // The split leaves no white space around a piece.
    for (const std::string& piece : split_runs(text, is_separator)) {
        std::string host = _host_only(piece);
        if (host.empty()) continue;
        if (!read_piece(host, out.nets)) out.bad.push_back(std::move(host));
    }
    return out;
}

ScanPlan scan_plan(std::string_view extra) {
    const std::vector<AdapterEntry> ads = adapters();
    std::map<uint32_t, const AdapterEntry*> by_index;
    for (const AdapterEntry& a : ads)
        by_index[a.index] = &a;
    std::set<std::string> own;
    std::set<std::string> broadcasts;
    Planning planning;

    // Own networks first, so they keep their adapter's name and VPN flag against a route or a
    // typed entry for the same network.
    for (const AdapterEntry& a : ads) {
        for (const AdapterAddress& address : a.addresses) {
            own.insert(address.ip);
            const auto ip = parse_ip(address.ip);
            if (!ip || ip->v6) continue;
            planning.add(own_network(*ip, address.prefix, broadcasts), a.name, a.vpn);
        }
    }

    for (const RouteEntry& r : routes()) {
        if (r.prefix == 0 || r.prefix == 32 || unreachable_route(r.dest)) continue;
        const auto net = parse_network(r.dest + "/" + std::to_string(r.prefix));
        // Public networks behind a route are the internet, not a network of ours.
        if (!net || !is_private(*net)) continue;
        const auto via = by_index.find(r.index);
        if (via != by_index.end())
            planning.add(*net, via->second->name + ROUTE_SUFFIX, via->second->vpn);
        else
            planning.add(*net, "интерфейс " + std::to_string(r.index) + ROUTE_SUFFIX, false);
    }

    ParsedTargets typed = parse_targets(extra);
    for (const IpNetwork& net : typed.nets)
        planning.add(net, TYPED_SOURCE, false);
    for (const std::string& piece : typed.bad)
        planning.notes.push_back("не понял адрес «" + piece + "»");

    return ScanPlan{std::move(planning.targets),
                    {broadcasts.begin(), broadcasts.end()},
                    {own.begin(), own.end()},
                    std::move(planning.notes)};
}

}  // namespace kestrelink
