// The system's resolver asked for real, but never so that a question could leave the machine:
// on Linux inside a network namespace that holds nothing but loopback, whatever the system's
// resolver configuration says; on Windows, where no program builds one, only with names that
// are answered or refused before any name server is asked.
#include "platform/resolver.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_resolver.h"
#ifndef _WIN32
#include "support/net_namespace.h"
#endif

namespace kestrelink {
namespace {

struct Case {
    const char* what;
    std::string name;
};

// Names the system answers, or that fail, without asking a name server.
void expect_answers_of_this_machine(platform::Resolver& system) {
    const auto local = system.ipv4_of("localhost");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(to_string(*local), "127.0.0.1");
    const auto literal = system.ipv4_of("127.1.2.3");
    ASSERT_TRUE(literal.has_value());
    EXPECT_EQ(to_string(*literal), "127.1.2.3");

    const Case unresolvable[] = {
        {"an IPv6 address", "fe80::1"},
        // Windows would answer it with this computer's own addresses.
        {"the empty name", ""},
        {"a name with a NUL inside", std::string("localhost\0.invalid", 18)},
        {"bytes that are not UTF-8", "local\xff\xfehost"},
    };
    for (const Case& c : unresolvable)
        EXPECT_FALSE(system.ipv4_of(c.name).has_value()) << c.what;
}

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

#ifdef _WIN32
TEST(Resolver, AnswersOfThisMachine) {
    expect_answers_of_this_machine(platform::native_resolver());
}
#else
using test::inside_namespace;
using test::InsideRun;
using test::run_inside_loopback_namespace;

TEST(ResolverInNamespace, LoopbackOnly) {
    const InsideRun run = run_inside_loopback_namespace("resolver", "ResolverInNamespace.Inside");
    if (run.skip) GTEST_SKIP() << *run.skip;
    EXPECT_TRUE(run.passed) << run.failure;
}

TEST(ResolverInNamespace, Inside) {
    if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    platform::Resolver& system = platform::native_resolver();
    const auto start = std::chrono::steady_clock::now();
    expect_answers_of_this_machine(system);
    EXPECT_FALSE(system.ipv4_of("kestrelink-nosuch.invalid").has_value()) << "a name under .invalid";
    // With no network to ask, a failed look-up is quick rather than a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}
#endif

}  // namespace
}  // namespace kestrelink
