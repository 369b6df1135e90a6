#pragma once
// One working network adapter of this computer with its IPv4 addresses, as the service lists
// them (net/adapters.h reads them from the system) and the status snapshot carries them.
//
//   list.push_back(to_json(entry));
//   const AdapterEntry read = item.get<AdapterEntry>();   // never refuses an object
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.h"

namespace kestrelink {

struct AdapterAddress {
    std::string ip{};  // dotted IPv4
    int prefix = 0;    // on-link prefix length

    bool operator==(const AdapterAddress&) const = default;
};

struct AdapterEntry {
    uint32_t index = 0;
    std::string name{};  // "" when the system gives none
    std::string description{};
    uint32_t type = 0;  // Windows interface type
    bool vpn = false;
    std::vector<AdapterAddress> addresses{};  // never empty

    bool operator==(const AdapterEntry&) const = default;
};

// {"index", "name", "description", "type", "vpn", "addresses": [{"ip", "prefix"}]} in this order.
Json to_json(const AdapterEntry& entry);
// An entry of a status, read without refusing anything: a number that is missing or no whole
// number in range reads as 0, a text as "", a vpn other than true as false; addresses that are
// no list as none, and an address that is no object is passed over. TypeError for no object.
void from_json(const Json& j, AdapterEntry& entry);

}  // namespace kestrelink
