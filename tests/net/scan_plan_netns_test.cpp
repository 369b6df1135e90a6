// The scan plan from the system's real adapter and route tables, inside a network namespace of
// the test's own: the outer test builds it and runs this binary again inside, or, in the
// Windows stage, the Windows build of this test under Wine. The inner test is the same for both:
// Wine names adapters after their Linux devices, so the plan reads alike.
#include <gtest/gtest.h>

#include "net/scan_plan.h"
#include "support/inside_namespace.h"
#ifndef _WIN32
#include "support/namespace_wine.h"
#include "support/net_namespace.h"
#endif

namespace kestrelink {
namespace {

using test::inside_namespace;

#ifndef _WIN32
using test::cannot_build_namespace;
using test::Namespace;

void build_namespace(const Namespace& ns) {
    const std::vector<std::vector<std::string>> setup = {
        {"link", "set", "lo", "up"},
        {"link", "add", "kl-veth0", "type", "veth", "peer", "name", "kl-veth1"},
        {"addr", "add", "192.168.1.10/24", "dev", "kl-veth0"},
        {"addr", "add", "10.1.2.3/16", "dev", "kl-veth0"},
        {"link", "set", "kl-veth0", "up"},
        {"link", "set", "kl-veth1", "up"},
        {"route", "add", "192.168.50.0/23", "via", "192.168.1.1", "dev", "kl-veth0"},
    };
    for (const auto& step : setup)
        ASSERT_EQ(ns.ip(step), 0) << step[0] << " " << step[1];
}

TEST(ScanPlanInNamespace, VethWithTwoNetworksAndARoute) {
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    Namespace ns("scan-plan");
    if (!ns.ok()) GTEST_SKIP() << "ip netns add failed";
    ASSERT_NO_FATAL_FAILURE(build_namespace(ns));

    EXPECT_TRUE(ns.run_test_inside("ScanPlanInNamespace.Inside"));
}

TEST(ScanPlanInNamespace, UnderWine) {
    const auto wine = test::wine_setup();
    if (!wine) GTEST_SKIP() << test::NO_WINE;
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    Namespace ns("scan-plan-wine");
    if (!ns.ok()) GTEST_SKIP() << "ip netns add failed";
    ASSERT_NO_FATAL_FAILURE(build_namespace(ns));

    const test::NamespaceWine inside(ns, *wine);
    ASSERT_EQ(inside.failure(), "");
    EXPECT_TRUE(inside.run_test("net_scan_plan_netns_test.exe", "ScanPlanInNamespace.Inside"));
}
#endif

TEST(ScanPlanInNamespace, Inside) {
    if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    const ScanPlan plan = scan_plan("192.168.1.5, 192.168.50.9");

    std::vector<std::string> targets;
    for (const auto& t : plan.targets)
        targets.push_back(t.net + "|" + t.source + "|" + (t.vpn ? "vpn" : "-"));
    // The kernel's own route for the /16 reaches the plan like any route, and is too large.
    EXPECT_EQ(targets, (std::vector<std::string>{"192.168.1.0/24|kl-veth0|-", "10.1.2.0/24|kl-veth0|-",
                                                 "192.168.50.0/23|kl-veth0 (маршрут)|-"}));
    EXPECT_EQ(plan.broadcasts, (std::vector<std::string>{"10.1.255.255", "192.168.1.255"}));
    EXPECT_EQ(plan.own, (std::vector<std::string>{"10.1.2.3", "192.168.1.10"}));
    EXPECT_EQ(plan.notes, std::vector<std::string>{"10.1.0.0/16 (kl-veth0 (маршрут)) слишком большая — обойду только "
                                                   "/24 вокруг своего адреса или укажите адреса вручную"});
}

}  // namespace
}  // namespace kestrelink
