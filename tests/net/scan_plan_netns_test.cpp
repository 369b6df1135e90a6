// The scan plan from the system's real adapter and route tables, inside a network namespace of
// the test's own: the outer test builds it and runs this binary again inside.
#include <gtest/gtest.h>

#include "net/scan_plan.h"
#include "support/net_namespace.h"

namespace kestrelink {
namespace {

using test::cannot_build_namespace;
using test::inside_namespace;
using test::Namespace;

TEST(ScanPlanInNamespace, VethWithTwoNetworksAndARoute) {
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    Namespace ns("scan-plan");
    if (!ns.ok()) GTEST_SKIP() << "ip netns add failed";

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

    EXPECT_TRUE(ns.run_test_inside("ScanPlanInNamespace.Inside"));
}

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
