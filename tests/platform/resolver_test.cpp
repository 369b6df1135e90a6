// The system's resolver asked for real, but only inside a network namespace that holds nothing
// but loopback: whatever the system's resolver configuration says, no question can leave the
// machine.
#include "platform/resolver.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_resolver.h"
#include "support/net_namespace.h"

namespace kestrelink {
namespace {

using test::inside_namespace;
using test::InsideRun;
using test::run_inside_loopback_namespace;

TEST(Resolver, FakeStandsInWhileItLives) {
    platform::Resolver* native = &platform::native_resolver();
    {
        const std::map<std::string, std::string> names = {{"printer.lan", "192.168.7.7"}};
        test::FakeResolver fake(names);
        EXPECT_EQ(&platform::resolver(), &fake);
        EXPECT_EQ(to_string(*platform::resolver().ipv4_of("printer.lan")), "192.168.7.7");
        EXPECT_FALSE(platform::resolver().ipv4_of("other.lan").has_value());
        EXPECT_EQ(fake.asked(), (std::vector<std::string>{"printer.lan", "other.lan"}));
    }
    EXPECT_EQ(&platform::resolver(), native);
}

TEST(ResolverInNamespace, LoopbackOnly) {
    const InsideRun run = run_inside_loopback_namespace("resolver", "ResolverInNamespace.Inside");
    if (run.skip) GTEST_SKIP() << *run.skip;
    EXPECT_TRUE(run.passed) << run.failure;
}

TEST(ResolverInNamespace, Inside) {
    if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    platform::Resolver& system = platform::native_resolver();

    const auto local = system.ipv4_of("localhost");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(to_string(*local), "127.0.0.1");

    const auto start = std::chrono::steady_clock::now();
    struct Case {
        const char* what;
        std::string name;
    };
    const Case unresolvable[] = {
        {"a name under .invalid", "kestrelink-nosuch.invalid"},
        {"an IPv6 address", "fe80::1"},
        {"the empty name", ""},
        {"a name with a NUL inside", std::string("localhost\0.invalid", 18)},
    };
    for (const Case& c : unresolvable)
        EXPECT_FALSE(system.ipv4_of(c.name).has_value()) << c.what;
    // With no network to ask, a failed look-up is quick rather than a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace kestrelink
