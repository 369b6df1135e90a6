#include "common/allow_list.h"

#include "common/config_read.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

struct ParsedNets {
    std::vector<IpNetwork> nets;
    size_t unreadable = 0;
};

ParsedNets parse_nets(std::string_view spec) {
    ParsedNets out;
    size_t start = 0;
    while (start <= spec.size()) {
        size_t comma = spec.find(',', start);
        if (comma == std::string_view::npos) comma = spec.size();
        const std::string item = strip(spec.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        if (auto net = parse_network(item)) {
            out.nets.push_back(*net);
        } else {
            log_warning("allow_from: не понял «{}»", item);
            ++out.unreadable;
        }
    }
    return out;
}

// The setting's text; the reader gives one whatever the file holds.
std::string allow_from_text(Config& cfg) {
    return setting(cfg, "allow_from", "").get<std::string>();
}

}  // namespace

std::vector<IpNetwork> _parse_nets(std::string_view spec) {
    return parse_nets(spec).nets;
}

bool allowed(std::string_view ip, Config& cfg) {
    const ParsedNets parsed = parse_nets(allow_from_text(cfg));
    // Only a setting with no items at all opens the service to everyone. One whose every item
    // is unreadable was meant to restrict, so it falls back to loopback alone.
    if (parsed.nets.empty() && parsed.unreadable == 0) return true;

    const auto address = parse_ip(ip.substr(0, ip.find('%')));
    if (!address) return false;
    if (is_loopback(*address)) return true;
    const IpAddress peer = unmap(*address);
    for (const IpNetwork& net : parsed.nets)
        if (contains(net, peer)) return true;
    return false;
}

}  // namespace kestrelink
