#pragma once
// What a discovery scan walks: the networks of this computer's own adapters, the private
// networks its routes lead to, and what the user typed; with the broadcast addresses of the own
// networks, this computer's own addresses and notes for the user. A plan is built afresh for
// every scan, on the thread that starts it.
//
//     ScanPlan plan = scan_plan("192.168.5.10-50, \\\\server\\share");
//     for (const ScanTarget& t : plan.targets) ...   // "192.168.1.0/24", "192.168.5.10/32" ...
//
// Nothing here throws for what the user typed or for what the system reports: a piece that
// cannot be read or resolved becomes a note, a network too large to walk becomes a note, and
// unreadable adapter or route tables plan nothing.
#include <string>
#include <string_view>
#include <vector>

#include "util/ip.h"
#include "util/json.h"

namespace kestrelink {

struct ScanTarget {
    std::string net;  // "192.168.1.0/24": host bits clear, the prefix always 20 to 32
    std::string source;  // adapter name, "<name> (маршрут)", "интерфейс N (маршрут)" or "указано вручную"
    bool vpn = false;

    bool operator==(const ScanTarget&) const = default;
};

struct ScanPlan {
    // In planning order: no target equals or lies inside one listed before it.
    std::vector<ScanTarget> targets;
    std::vector<std::string> broadcasts{};  // of the own networks of /1 to /30; sorted as text
    std::vector<std::string> own{};         // every address of every adapter; sorted as text
    std::vector<std::string> notes;         // in the order they arose

    bool operator==(const ScanPlan&) const = default;
};

// {"net", "source", "vpn"} in this order.
Json to_json(const ScanTarget& target);
// {"targets", "broadcasts", "own", "notes"} in this order.
Json to_json(const ScanPlan& plan);
// A plan as a scan's result shows it, read without refusing anything: a text that is missing or
// of another kind reads as "", a vpn other than true as false; a list that is missing or no list
// as empty, and an item of the wrong kind in a list is passed over. TypeError for no object.
void from_json(const Json& j, ScanTarget& target);
void from_json(const Json& j, ScanPlan& plan);

// The computer part of one typed piece (already stripped): the host of a URL, the server of a
// UNC path, the host of host:port. "\\\\192.168.1.5\\Общая" → "192.168.1.5".
std::string _host_only(std::string_view part);

struct ParsedTargets {
    std::vector<IpNetwork> nets;   // in the order found, duplicates kept
    std::vector<std::string> bad;  // pieces that failed, as _host_only left them
};

// The networks typed into `text` (an absent text is ""): pieces split at runs of ",", ";" and
// white space; each a range "a.b.c.x-y", an IPv4 address or network, or a name resolved to its
// first IPv4 address (the only pieces that reach the resolver).
ParsedTargets parse_targets(std::string_view text);

// Calls adapters() and routes() once each, then parse_targets(extra).
ScanPlan scan_plan(std::string_view extra = "");

}  // namespace kestrelink
