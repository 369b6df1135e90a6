#pragma once
// This computer's IPv4 network adapters and IPv4 routing table, as the system reports them.
// Filtering and the VPN judgement belong to the callers; this layer only reads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrelink::platform {

using Ipv4Bytes = std::array<uint8_t, 4>;  // network order, as the address lies in memory

struct AdapterAddress {
    Ipv4Bytes ip{};
    int prefix = 0;  // on-link prefix length as the system reports it (normally 0-32)
};

struct Adapter {
    uint32_t index = 0;                      // interface index, as routes name their interface
    std::optional<std::string> name;         // friendly name; absent when the system gives none
    std::optional<std::string> description;  // absent when the system gives none
    uint32_t type = 0;                       // interface type in the Windows numbering (6, 23, 24, 131 ...)
    bool up = false;                         // operationally up
    bool loopback = false;                   // a software loopback interface
    std::vector<AdapterAddress> addresses;   // IPv4 unicast addresses in the system's order
};

struct Route {
    Ipv4Bytes dest{};
    Ipv4Bytes mask{};
    uint32_t index = 0;  // interface index
};

class AdaptersSource {
public:
    virtual ~AdaptersSource() = default;
    // Every adapter in the system's order, whether up or not. Throws OsError when the adapter
    // table cannot be read.
    virtual std::vector<Adapter> read_adapters() = 0;
    // The route table is read in two steps, as the system hands it out: its size first, then at
    // most that many rows. Both throw OsError on failure; read_routes also fails when the table
    // has grown past `capacity` in between.
    virtual size_t route_count() = 0;
    virtual std::vector<Route> read_routes(size_t capacity) = 0;
};

// The installed source (the system's unless a test installed another).
AdaptersSource& adapters_source();
void set_adapters_source(AdaptersSource* source);  // nullptr: the system's again
AdaptersSource& native_adapters_source();

}  // namespace kestrelink::platform
