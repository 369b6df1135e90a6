// The system's adapter and route tables read for real, inside a network namespace of the test's
// own: the outer test builds the namespace and runs this binary again inside it, or, in the
// Windows stage, the Windows form of the reading under Wine.
// glibc's <net/if.h> must come before the kernel headers, which then leave its types alone.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <net/if.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/adapters.h"
#include "support/namespace_wine.h"
#include "support/net_namespace.h"

namespace kestrelink {
namespace {

using test::cannot_build_namespace;
using test::inside_namespace;
using test::Namespace;
using test::NamespaceWine;
using test::NO_WINE;
using test::wine_setup;

// A veth pair with two networks and a link-local address on one end, a tun with a network of its
// own, and a route through the veth.
void build_namespace(const Namespace& ns) {
    const std::vector<std::vector<std::string>> setup = {
        {"link", "set", "lo", "up"},
        {"link", "add", "kl-veth0", "type", "veth", "peer", "name", "kl-veth1"},
        {"addr", "add", "10.77.1.1/24", "dev", "kl-veth0"},
        {"addr", "add", "10.78.0.1/16", "dev", "kl-veth0"},
        {"addr", "add", "169.254.7.7/16", "dev", "kl-veth0"},
        {"link", "set", "kl-veth0", "up"},
        {"link", "set", "kl-veth1", "up"},
        {"tuntap", "add", "dev", "kl-tun0", "mode", "tun"},
        {"addr", "add", "10.88.0.1/24", "dev", "kl-tun0"},
        {"link", "set", "kl-tun0", "up"},
        {"route", "add", "10.99.0.0/16", "via", "10.77.1.2", "dev", "kl-veth0"},
    };
    for (const auto& step : setup)
        ASSERT_EQ(ns.ip(step), 0) << step[0] << " " << step[1];
}

TEST(AdaptersInNamespace, VethTunLoopbackAndRoute) {
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    Namespace ns("adapters");
    if (!ns.ok()) GTEST_SKIP() << "ip netns add failed";
    ASSERT_NO_FATAL_FAILURE(build_namespace(ns));

    EXPECT_TRUE(ns.run_test_inside("AdaptersInNamespace.Inside"));
}

// The same namespace read by the Windows form under Wine (adapters_netns_win32_test.cpp).
TEST(AdaptersInNamespace, UnderWine) {
    const auto wine = wine_setup();
    if (!wine) GTEST_SKIP() << NO_WINE;
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    Namespace ns("adapters-wine");
    if (!ns.ok()) GTEST_SKIP() << "ip netns add failed";
    ASSERT_NO_FATAL_FAILURE(build_namespace(ns));

    const NamespaceWine inside(ns, *wine);
    ASSERT_EQ(inside.failure(), "");
    EXPECT_TRUE(inside.run_test("net_adapters_netns_win32_test.exe", "AdaptersInNamespace.InsideUnderWine"));
}

// A tun device has no carrier until a program holds it open, as a VPN client would.
int attach_tun(const char* name) {
    int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq req{};
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &req) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

const AdapterEntry* find(const std::vector<AdapterEntry>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const AdapterEntry& a) { return a.name == name; });
    return it == list.end() ? nullptr : &*it;
}

TEST(AdaptersInNamespace, Inside) {
    if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    const int tun = attach_tun("kl-tun0");
    ASSERT_GE(tun, 0) << std::strerror(errno);

    // The kernel raises the tun's carrier asynchronously.
    std::vector<AdapterEntry> list;
    for (int i = 0; i < 50 && !find(list = adapters(), "kl-tun0"); ++i)
        usleep(20'000);
    close(tun);

    Json listed = Json::array();
    for (const auto& a : list)
        listed.push_back(to_json(a));
    ASSERT_EQ(list.size(), 2u) << json_dump(listed);
    const AdapterEntry& veth = list[0];
    EXPECT_EQ(veth.name, "kl-veth0");
    EXPECT_FALSE(veth.vpn);
    EXPECT_EQ(veth.type, 6u);
    EXPECT_EQ(veth.index, if_nametoindex("kl-veth0"));
    ASSERT_EQ(veth.addresses.size(), 2u);
    EXPECT_EQ(veth.addresses[0].ip, "10.77.1.1");
    EXPECT_EQ(veth.addresses[0].prefix, 24);
    EXPECT_EQ(veth.addresses[1].ip, "10.78.0.1");
    EXPECT_EQ(veth.addresses[1].prefix, 16);

    const AdapterEntry& tunnel = list[1];
    EXPECT_EQ(tunnel.name, "kl-tun0");
    EXPECT_TRUE(tunnel.vpn);
    EXPECT_EQ(tunnel.type, kIfTypeTunnel);
    ASSERT_EQ(tunnel.addresses.size(), 1u);
    EXPECT_EQ(tunnel.addresses[0].ip, "10.88.0.1");

    EXPECT_EQ(find(list, "lo"), nullptr);
    // The peer is up but has no address; it is not listed either.
    EXPECT_EQ(find(list, "kl-veth1"), nullptr);

    const auto table = routes();
    const RouteEntry added{"10.99.0.0", 16, if_nametoindex("kl-veth0")};
    EXPECT_NE(std::find(table.begin(), table.end(), added), table.end());
    const RouteEntry on_link{"10.77.1.0", 24, if_nametoindex("kl-veth0")};
    EXPECT_NE(std::find(table.begin(), table.end(), on_link), table.end());
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(NetAdaptersNetns, "network namespaces (the Windows reading: adapters_netns_win32_test)")
#endif
