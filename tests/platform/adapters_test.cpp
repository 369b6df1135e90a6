// The system's own adapter and route tables, read for real. Only what every system shows holds
// here (the loopback adapter; routes over listed adapters), so the checks stand on Linux, on
// Windows and under Wine alike; the namespace test of net/ sets up adapters of its own.
#include "platform/adapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "util/errors.h"

namespace kestrelink::platform {
namespace {

std::string dotted(const Ipv4Bytes& b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

uint32_t number_of(const Ipv4Bytes& b) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

bool has_loopback_address(const Adapter& a) {
    return std::any_of(a.addresses.begin(), a.addresses.end(), [](const AdapterAddress& address) {
        return dotted(address.ip) == "127.0.0.1" && address.prefix == 8;
    });
}

constexpr uint32_t IF_TYPE_SOFTWARE_LOOPBACK_NUMBER = 24;

TEST(NativeAdapters, ListTheLoopbackAdapterUpWithItsAddressAndPrefix) {
    const std::vector<Adapter> table = native_adapters_source().read_adapters();
    const auto lo = std::find_if(table.begin(), table.end(), has_loopback_address);
    ASSERT_NE(lo, table.end()) << "no adapter holds 127.0.0.1/8 among " << table.size();
    EXPECT_TRUE(lo->up);
    EXPECT_TRUE(lo->loopback);
    EXPECT_EQ(lo->type, IF_TYPE_SOFTWARE_LOOPBACK_NUMBER);
    EXPECT_NE(lo->index, 0u);
    ASSERT_TRUE(lo->name.has_value());
    EXPECT_FALSE(lo->name->empty());
    const auto same_index = [&](const Adapter& a) { return a.index == lo->index; };
    EXPECT_EQ(std::count_if(table.begin(), table.end(), same_index), 1) << "adapters share the loopback's index";
}

// Routes name their interface in the adapters' numbering, and each is a whole network: a mask
// of leading ones and a destination without host bits. A mask or address read in the wrong
// byte order breaks both.
TEST(NativeAdapters, RoutesAreWholeNetworksOnListedAdapters) {
    AdaptersSource& system = native_adapters_source();
    const size_t count = system.route_count();
    const std::vector<Route> routes = system.read_routes(count);
    EXPECT_LE(routes.size(), count);
    const std::vector<Adapter> table = system.read_adapters();
    for (const Route& r : routes) {
        SCOPED_TRACE(dotted(r.dest) + " mask " + dotted(r.mask) + " interface " + std::to_string(r.index));
        EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const Adapter& a) { return a.index == r.index; }));
        const uint32_t host_bits = ~number_of(r.mask);
        EXPECT_EQ(host_bits & (host_bits + 1), 0u) << "the mask's ones are not leading";
        EXPECT_EQ(number_of(r.dest) & host_bits, 0u) << "the destination has host bits";
    }
}

TEST(NativeAdapters, ReadingRoutesIntoTooSmallACapacityFails) {
    AdaptersSource& system = native_adapters_source();
    const size_t count = system.route_count();
    if (count == 0) GTEST_SKIP() << "the system has no IPv4 routes";
    EXPECT_THROW(system.read_routes(count - 1), OsError);
}

}  // namespace
}  // namespace kestrelink::platform
