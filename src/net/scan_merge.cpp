/*
 * Ranks entries by their address's place in the found list, drops repeats in that order, then
 * sorts the rest by host; the ranking comes first because it decides which repeat survives.
 */
#include "net/scan_merge.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>

#include "util/conversions.h"

namespace kestrelink {

namespace {

std::string host_of(const Json& entry) {
    const Json host = json_member(entry, "host");
    return host.is_string() ? host.get<std::string>() : std::string();
}

}  // namespace

Json merge_servers(std::vector<Json> servers, const std::vector<Found>& found) {
    std::unordered_map<std::string, size_t> position;
    // emplace keeps the first index when an address occurs twice.
    for (size_t i = 0; i < found.size(); ++i)
        position.emplace(found[i].ip, i);
    const auto position_of = [&](const Json& entry) {
        const Json ip = json_member(entry, "ip");
        const auto it = ip.is_string() ? position.find(ip.get<std::string>()) : position.end();
        // An address that was not found ranks behind every found one.
        return it == position.end() ? std::numeric_limits<size_t>::max() : it->second;
    };

    std::stable_sort(servers.begin(), servers.end(),
                     [&](const Json& a, const Json& b) { return position_of(a) < position_of(b); });

    // Keys compare as JSON values: the id 7 and the text "7" are two computers.
    std::set<Json> seen;
    std::vector<Json> kept;
    for (Json& entry : servers) {
        const Json id = json_member(entry, "host_id");
        // With id 7 at ranks 0 and 3, the second insert fails and rank 0 stays.
        if (seen.insert(truthy(id) ? id : json_member(entry, "ip")).second) kept.push_back(std::move(entry));
    }

    // Stable, so entries with equal hosts stay in found order.
    std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) { return host_of(a) < host_of(b); });
    return Json(std::move(kept));
}

}  // namespace kestrelink
