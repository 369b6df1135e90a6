// The Windows reading of adapters and routes (GetAdaptersAddresses, GetIpForwardTable2) under
// Wine, inside the network namespace that AdaptersInNamespace.UnderWine of the Linux build
// builds, with a wineserver of its own there. Wine names each adapter after its Linux device
// (the description too) and numbers it as Linux does; it gives a veth the type Ethernet (6) and
// a tun the type "other" (1), and counts a device that is up as up whether it has a carrier or
// not. Neither the type nor the name of the tun says VPN, so here it is an ordinary adapter.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/adapters.h"
#include "support/inside_namespace.h"

namespace kestrelink {
namespace {

using test::inside_namespace;

// "name|description|type|vpn or -|ip/prefix ip/prefix" for each listed adapter.
std::vector<std::string> summary(const std::vector<AdapterEntry>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) {
        std::string line =
            a.name + "|" + a.description + "|" + std::to_string(a.type) + "|" + (a.vpn ? "vpn" : "-") + "|";
        for (size_t i = 0; i < a.addresses.size(); ++i)
            line += (i ? " " : "") + a.addresses[i].ip + "/" + std::to_string(a.addresses[i].prefix);
        out.push_back(line);
    }
    return out;
}

TEST(AdaptersInNamespace, InsideUnderWine) {
    if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the Linux build's outer test builds";
    const std::vector<AdapterEntry> list = adapters();

    // The loopback, the veth's peer without an address and the link-local address are left out;
    // both adapters are ordinary ones, so they come by name.
    ASSERT_EQ(summary(list), (std::vector<std::string>{"kl-tun0|kl-tun0|1|-|10.88.0.1/24",
                                                       "kl-veth0|kl-veth0|6|-|10.77.1.1/24 10.78.0.1/16"}));
    const AdapterEntry& tunnel = list[0];
    const AdapterEntry& veth = list[1];
    EXPECT_NE(veth.index, tunnel.index);

    // The routes name their adapters by the adapters' own numbers.
    const auto table = routes();
    for (const RouteEntry& expected :
         {RouteEntry{"10.99.0.0", 16, veth.index}, RouteEntry{"10.77.1.0", 24, veth.index},
          RouteEntry{"10.78.0.0", 16, veth.index}, RouteEntry{"10.88.0.0", 24, tunnel.index}})
        EXPECT_NE(std::find(table.begin(), table.end(), expected), table.end())
            << expected.dest << "/" << expected.prefix << " on " << expected.index;
}

}  // namespace
}  // namespace kestrelink
