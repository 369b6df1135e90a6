/*
 * Exercises adapters(), all_ipv4(), routes() and the JSON form of an AdapterEntry against made-up
 * system tables. A test creates a FakeAdapters, fills its adapter or route table, and then calls
 * the function under test, which gets no reference to the fake; the fake therefore has to be alive
 * and filled before the call. Adapter lists are mostly compared as short text lines, so one
 * expected value covers filtering, the VPN mark, the order of adapters and the order of their
 * addresses.
 */
#include "net/adapters.h"

#include <gtest/gtest.h>

#include "fakes/fake_adapters.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

using test::FakeAdapters;

// One line per listed adapter: "name|vpn or -|ip/prefix ip/prefix".
std::vector<std::string> summary(const std::vector<AdapterEntry>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) {
        // Index, type and description are not in the line, so a case that depends on one of them
        // has to show it through the VPN mark, the order or the absence of the adapter.
        std::string line = a.name + "|" + (a.vpn ? "vpn" : "-") + "|";
        for (size_t i = 0; i < a.addresses.size(); ++i)
            line += (i ? " " : "") + a.addresses[i].ip + "/" + std::to_string(a.addresses[i].prefix);
        out.push_back(line);
    }
    return out;
}

// Takes the row by value and returns the changed copy, so a table can wrap adapter(...) in place.
platform::Adapter down(platform::Adapter a) {
    a.up = false;
    return a;
}

// Sets only the flag. The type stays as given, which lets the cases test the flag and type 24
// separately.
platform::Adapter loopback(platform::Adapter a) {
    a.loopback = true;
    return a;
}

// Arguments are index, name, description, type and "ip/prefix" addresses. Name and description may
// be nullopt, for a system that reports none.
const auto adapter = FakeAdapters::adapter;
constexpr uint32_t ETH = 6;

// Table-driven check of three rules at once: which adapters and addresses are dropped, which
// adapters count as VPN, and how the result is sorted.
TEST(Adapters, ListsWorkingAdaptersAsTheRulesSay) {
    struct Case {
        const char* what;
        std::vector<platform::Adapter> table;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"only loopback and link-local addresses",
         {loopback(adapter(1, "Loopback Pseudo-Interface 1", "", 24, {"127.0.0.1/8"})),
          adapter(2, "Ethernet", "Intel", ETH, {"169.254.10.20/16"}),
          adapter(3, "Wi-Fi", "Realtek", ETH, {"127.0.0.2/8"})},
         {}},
        {"link-local address dropped, the other kept in order",
         {adapter(2, "Ethernet", "Intel", ETH, {"169.254.1.1/16", "192.168.1.5/24", "10.1.0.1/8"})},
         {"Ethernet|-|192.168.1.5/24 10.1.0.1/8"}},
        {"adapter that is not up, and a loopback one with a normal address",
         {down(adapter(2, "Ethernet", "Intel", ETH, {"192.168.1.5/24"})),
          loopback(adapter(1, "lo", "", 24, {"10.0.0.1/8"}))},
         {}},
        {"software loopback by its type alone", {adapter(1, "Loopback", "", 24, {"10.0.0.1/8"})}, {}},
        {"VPN names, types and cases",
         {adapter(2, "Ethernet 2", "TAP-Windows Adapter V9", ETH, {"10.8.0.2/24"}),
          adapter(3, "Подключение", "WAN Miniport (IKEv2)", ETH, {"10.9.0.2/24"}),
          adapter(4, "wg0", "wireguard tunnel", ETH, {"10.10.0.2/24"}),
          adapter(5, "Модем", "Dial-up", 23, {"10.11.0.2/32"}),
          adapter(6, "Ethernet 5", "Plain", 131, {"10.12.0.2/24"}),
          adapter(7, "Защита", "континент-ап", ETH, {"10.13.0.2/24"})},
         {"Ethernet 2|vpn|10.8.0.2/24", "Ethernet 5|vpn|10.12.0.2/24", "wg0|vpn|10.10.0.2/24",
          "Защита|vpn|10.13.0.2/24", "Модем|vpn|10.11.0.2/32", "Подключение|vpn|10.9.0.2/24"}},
        {"TUN only as a whole word, tap inside any word",
         {adapter(2, "A", "TUN adapter", ETH, {"10.0.1.1/24"}), adapter(3, "B", "Tunnel driver", ETH, {"10.0.2.1/24"}),
          adapter(4, "C", "TUN_1", ETH, {"10.0.3.1/24"}), adapter(5, "D", "Metaphor NIC", ETH, {"10.0.4.1/24"})},
         {"B|-|10.0.2.1/24", "C|-|10.0.3.1/24", "A|vpn|10.0.1.1/24", "D|vpn|10.0.4.1/24"}},
        {"ordinary adapters by name, VPN ones after them",
         {adapter(2, "Wi-Fi", "Realtek", ETH, {"192.168.1.5/24"}), adapter(3, "Aaa", "OpenVPN", ETH, {"10.8.0.1/24"}),
          adapter(4, "Ethernet", "Intel", ETH, {"192.168.2.5/24"}),
          adapter(5, "wi-fi", "Intel", ETH, {"192.168.3.5/24"})},
         {"Ethernet|-|192.168.2.5/24", "Wi-Fi|-|192.168.1.5/24", "wi-fi|-|192.168.3.5/24", "Aaa|vpn|10.8.0.1/24"}},
        {"missing names sort first; the VPN test sees a blank and the description",
         {adapter(2, "Ethernet", "Intel", ETH, {"192.168.2.5/24"}),
          adapter(3, std::nullopt, "Intel", ETH, {"192.168.3.5/24"}),
          adapter(4, "Zed", "ZeroTier", ETH, {"10.147.0.1/16"}),
          adapter(5, std::nullopt, "TUN adapter", ETH, {"10.0.1.1/24"}),
          adapter(6, "Tun", std::nullopt, ETH, {"10.0.2.1/24"})},
         {"|-|192.168.3.5/24", "Ethernet|-|192.168.2.5/24", "|vpn|10.0.1.1/24", "Tun|vpn|10.0.2.1/24",
          "Zed|vpn|10.147.0.1/16"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each row, so no table or failure flag carries over from the row before.
        FakeAdapters fake;
        fake.adapters = c.table;
        EXPECT_EQ(summary(adapters()), c.expected);
    }
}

// The indexes run 9, 3 on purpose: a sort that broke ties by index would swap the two entries, so
// this holds only while equal names keep their table order.
TEST(Adapters, EqualNamesKeepTheSystemOrder) {
    FakeAdapters fake;
    fake.adapters = {adapter(9, "Ethernet", "a", ETH, {"192.168.1.9/24"}),
                     adapter(3, "Ethernet", "b", ETH, {"192.168.1.3/24"})};
    const auto list = adapters();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 9u);
    EXPECT_EQ(list[1].index, 3u);
}

TEST(Adapters, UnreadableTableGivesEmptyListsNotErrors) {
    FakeAdapters fake;
    // The table holds a good adapter, so an empty result can only come from the failed read.
    fake.adapters = {adapter(2, "Ethernet", "Intel", ETH, {"192.168.1.5/24"})};
    fake.fail_adapters = true;
    EXPECT_TRUE(adapters().empty());
    EXPECT_TRUE(all_ipv4().empty());
}

// Compares the dumped text rather than parsed values, since parsing would hide a changed key order
// or spacing. The addresses also keep their table order, not a numeric one.
TEST(Adapters, EntryJsonKeepsItsKeyOrder) {
    FakeAdapters fake;
    fake.adapters = {adapter(12, "Ethernet", "Intel(R) Ethernet", ETH, {"192.168.1.5/24", "10.0.0.7/8"})};
    const auto list = adapters();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(json_dump(to_json(list[0])),
              R"({"index": 12, "name": "Ethernet", "description": "Intel(R) Ethernet", "type": 6, "vpn": false, )"
              R"("addresses": [{"ip": "192.168.1.5", "prefix": 24}, {"ip": "10.0.0.7", "prefix": 8}]})");
}

// First a round trip through JSON for an ordinary and a VPN adapter, then lenient reading: a field
// of the wrong type takes its default instead of failing the whole entry.
TEST(Adapters, EntryReadsBackAndReadsAnyStatusWithoutRefusal) {
    FakeAdapters fake;
    fake.adapters = {adapter(12, "Ethernet", "Intel(R) Ethernet", ETH, {"192.168.1.5/24", "10.0.0.7/8"}),
                     adapter(31, "WireGuard", "Tunnel", ETH, {"10.8.0.2/24"})};
    for (const AdapterEntry& a : adapters())
        EXPECT_EQ(to_json(a).get<AdapterEntry>(), a) << a.name;

    struct Case {
        const char* text;
        AdapterEntry read;
    };
    // 4294967296 is 2^32, one more than 32 bits can hold, so the index falls back to its default
    // while "vpn" beside it is still read. In the address list the bare 1 is skipped, {"ip": 7}
    // keeps its prefix 24 with an empty ip, and a missing prefix reads as 0.
    const Case cases[] = {
        {R"({})", {}},
        {R"({"index": -1, "type": "6", "name": 5, "vpn": 1, "addresses": {"ip": "1.2.3.4"}})", {}},
        {R"({"index": 4294967296, "vpn": true, "addresses": [1, {"ip": 7, "prefix": 24}, {"ip": "10.0.0.1"}]})",
         {.vpn = true, .addresses = {{.ip = "", .prefix = 24}, {.ip = "10.0.0.1", .prefix = 0}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.text).get<AdapterEntry>(), c.read) << c.text;
    // Leniency ends at the outermost value: an entry that is not an object is refused with
    // TypeError.
    EXPECT_THROW(json_parse("[]").get<AdapterEntry>(), TypeError);
}

TEST(Adapters, AllIpv4FollowsTheSortedAdapters) {
    FakeAdapters fake;
    fake.adapters = {adapter(2, "VPN", "WireGuard", ETH, {"10.8.0.2/24"}),
                     adapter(3, "Wi-Fi", "Realtek", ETH, {"192.168.1.5/24", "169.254.0.9/16", "172.16.0.5/12"}),
                     adapter(4, "Ethernet", "Intel", ETH, {"192.168.2.5/24"})};
    EXPECT_EQ(all_ipv4(), (std::vector<std::string>{"192.168.2.5", "192.168.1.5", "172.16.0.5", "10.8.0.2"}));
}

TEST(Routes, ReadsDestinationPrefixAndInterface) {
    FakeAdapters fake;
    fake.routes = {FakeAdapters::route("0.0.0.0", "0.0.0.0", 4), FakeAdapters::route("192.168.1.0", "255.255.255.0", 4),
                   FakeAdapters::route("10.8.0.0", "255.0.255.0", 7),
                   FakeAdapters::route("192.168.1.5", "255.255.255.255", 1)};
    EXPECT_EQ(routes(), (std::vector<RouteEntry>{
                            {"0.0.0.0", 0, 4}, {"192.168.1.0", 24, 4}, {"10.8.0.0", 16, 7}, {"192.168.1.5", 32, 1}}));
}

TEST(Routes, FailuresGiveAnEmptyList) {
    struct Case {
        const char* what;
        void (*prepare)(FakeAdapters&);
    };
    // In the last row the size query sees one route and the read finds two, so the space asked for
    // no longer suffices; the result is an empty list, not a partial one.
    const std::vector<Case> cases = {
        {"empty table", [](FakeAdapters& f) { f.routes.clear(); }},
        {"size query fails", [](FakeAdapters& f) { f.fail_route_count = true; }},
        {"read fails", [](FakeAdapters& f) { f.fail_routes = true; }},
        {"table grows between size query and read",
         [](FakeAdapters& f) { f.routes_added_after_count = {FakeAdapters::route("10.9.0.0", "255.255.0.0", 5)}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAdapters fake;
        fake.routes = {FakeAdapters::route("192.168.1.0", "255.255.255.0", 4)};
        // Runs after the default route is set, so that a row can clear or extend that table; the
        // other way round, the assignment would undo clear().
        c.prepare(fake);
        EXPECT_TRUE(routes().empty());
    }
}

}  // namespace
}  // namespace kestrelink
