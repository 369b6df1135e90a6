/*
 * Feeds made-up adapter tables, route tables and typed text to the scan planner and compares the
 * whole plan: targets, broadcast addresses, own addresses and notes. The planner is handed only
 * the typed text, so the fake tables and the fake resolver must be alive before it is called and
 * stay alive until it returns. Further down, the parsing beneath the plan is tested alone: cutting
 * a typed piece to its host, splitting text into networks and bad pieces, and asking the resolver
 * for names only. The plan's JSON form is checked in both directions, including input of the wrong
 * shape.
 */
#include "net/scan_plan.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fakes/fake_adapters.h"
#include "fakes/fake_resolver.h"
#include "net/adapters.h"
#include "util/errors.h"

namespace kestrelink {
namespace {

using test::FakeAdapters;
using test::FakeResolver;

// Arguments are interface index, name, description, type and "address/prefix" texts. The name
// becomes a target's source, and the index is what a route refers to.
const auto adapter = FakeAdapters::adapter;
// The "OpenVPN TAP" row has this type as well and is still expected as a VPN, so the type alone
// does not decide the flag.
constexpr uint32_t ETH = 6;

// The names the fake resolver knows in every test here; any other name does not resolve.
const std::map<std::string, std::string> NAMES = {
    {"printer.lan", "192.168.7.7"},
    {"принтер", "10.40.0.9"},
};

// A route to "a.b.c.d/p" through interface `index`.
platform::Route route(const std::string& net, uint32_t index) {
    // The text must contain a slash followed by a number from 0 to 32; nothing here checks that.
    const size_t slash = net.find('/');
    const IpNetwork mask = network_of(*parse_ip("255.255.255.255"), std::stoi(net.substr(slash + 1)));
    return FakeAdapters::route(net.substr(0, slash), to_string(mask.address), index);
}

// "net|source|vpn" or "net|source|-" per target.
std::vector<std::string> lines(const std::vector<ScanTarget>& targets) {
    // One text per target lets a single comparison cover order, network, source and flag, and a
    // mismatch prints readably.
    std::vector<std::string> out;
    for (const auto& t : targets)
        out.push_back(t.net + "|" + t.source + "|" + (t.vpn ? "vpn" : "-"));
    return out;
}

// The typed targets prefix + lo ... prefix + hi, each a /32.
std::vector<std::string> typed_hosts(const std::string& prefix, int lo, int hi) {
    // Both ends are included, so 10 to 50 gives 41 lines. The source is the label that typed
    // targets carry, and they are never marked as VPN.
    std::vector<std::string> out;
    for (int x = lo; x <= hi; ++x)
        out.push_back(prefix + std::to_string(x) + "/32|указано вручную|-");
    return out;
}

// Each row is a complete world of its own: its adapters, routes and typed text go in, and all four
// lists of the plan must match exactly, so an unexpected extra entry fails as surely as a missing
// one.
TEST(ScanPlan, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<platform::Adapter> adapters;
        std::vector<platform::Route> routes;
        // The text as the user would type it; empty means nothing was typed.
        std::string extra;
        // In the plan's own order: networks of adapters first, then those of routes, then typed
        // ones.
        std::vector<std::string> targets;
        // Sorted as text, not by numeric value, like the own addresses below.
        std::vector<std::string> broadcasts;
        std::vector<std::string> own;
        // Remarks on networks that are too large and on pieces that were not understood, in the
        // order they are met.
        std::vector<std::string> notes;
    };
    // The index is fixed at 2, so the routes through interface 2 in the rows below belong to this
    // adapter.
    const auto ethernet = [](const std::vector<std::string>& addresses) {
        return adapter(2, "Ethernet", "Intel", ETH, addresses);
    };
    const auto wg0 = adapter(7, "wg0", "WireGuard Tunnel", 131, {"10.8.0.6/32"});
    const auto home = ethernet({"192.168.1.10/24"});
    const std::vector<std::string> home_target = {"192.168.1.0/24|Ethernet|-"};

    const std::vector<Case> cases = {
        {"own /24", {home}, {}, "", home_target, {"192.168.1.255"}, {"192.168.1.10"}, {}},
        {"own /16: its /24 walked, the broadcast of the whole /16",
         {ethernet({"10.1.2.3/16"})},
         {},
         "",
         {"10.1.2.0/24|Ethernet|-"},
         {"10.1.255.255"},
         {"10.1.2.3"},
         {}},
        {"own /22 and /30 walked whole",
         {ethernet({"172.20.5.9/22", "10.0.0.1/30"})},
         {},
         "",
         {"172.20.4.0/22|Ethernet|-", "10.0.0.0/30|Ethernet|-"},
         {"10.0.0.3", "172.20.7.255"},
         {"10.0.0.1", "172.20.5.9"},
         {}},
        {"VPN /32 and /31: the /24 around, no broadcast",
         {wg0, adapter(9, "Office", "OpenVPN TAP", ETH, {"10.9.0.7/31"})},
         {},
         "",
         {"10.9.0.0/24|Office|vpn", "10.8.0.0/24|wg0|vpn"},
         {},
         {"10.8.0.6", "10.9.0.7"},
         {}},
        {"prefixes 0 and past 32 as the system may report them",
         {ethernet({"10.30.0.5/0", "10.31.0.5/40", "10.32.0.5/255"})},
         {},
         "",
         {"10.30.0.0/24|Ethernet|-", "10.31.0.0/24|Ethernet|-", "10.32.0.0/24|Ethernet|-"},
         {},
         {"10.30.0.5", "10.31.0.5", "10.32.0.5"},
         {}},
        {"two adapters in one /24: the first in adapters() order names it",
         {adapter(5, "Aaa", "OpenVPN", ETH, {"192.168.1.30/24"}),
          adapter(4, "Wi-Fi", "Realtek", ETH, {"192.168.1.20/24"}), home},
         {},
         "",
         home_target,
         {"192.168.1.255"},
         {"192.168.1.10", "192.168.1.20", "192.168.1.30"},
         {}},
        {"routes through known and unknown interfaces, equal networks and a /8",
         {home, wg0},
         {route("10.8.0.0/24", 7), route("192.168.1.0/24", 2), route("192.168.50.0/23", 7), route("172.16.5.0/24", 2),
          route("10.20.0.0/24", 17), route("10.0.0.0/8", 7)},
         "192.168.50.7",
         {"192.168.1.0/24|Ethernet|-", "10.8.0.0/24|wg0|vpn", "192.168.50.0/23|wg0 (маршрут)|vpn",
          "172.16.5.0/24|Ethernet (маршрут)|-", "10.20.0.0/24|интерфейс 17 (маршрут)|-"},
         {"192.168.1.255"},
         {"10.8.0.6", "192.168.1.10"},
         {"10.0.0.0/8 (wg0 (маршрут)) слишком большая — обойду только /24 вокруг своего адреса или укажите "
          "адреса вручную"}},
        {"routes that add neither a target nor a note",
         {home},
         {route("0.0.0.0/0", 2), route("224.0.0.0/4", 2), route("224.0.0.0/24", 2), route("255.255.255.0/24", 2),
          route("127.0.0.0/8", 2), route("169.254.0.0/16", 2), route("10.9.9.9/32", 2), route("8.8.8.0/24", 2),
          route("100.64.0.0/10", 2), route("100.64.1.0/24", 2)},
         "",
         home_target,
         {"192.168.1.255"},
         {"192.168.1.10"},
         {}},
        {"range", {}, {}, "192.168.5.10-50", typed_hosts("192.168.5.", 10, 50), {}, {}, {}},
        {"range written backwards", {}, {}, "192.168.5.50-10", typed_hosts("192.168.5.", 10, 50), {}, {}, {}},
        {"range past 255", {}, {}, "10.0.0.250-300", typed_hosts("10.0.0.", 250, 255), {}, {}, {}},
        {"range wholly past 255", {}, {}, "10.0.0.300-400", {}, {}, {}, {}},
        {"range ends of any length",
         {},
         {},
         "10.0.0.253-99999999999999999999999 10.0.1.99999999999999999999-99999999999999999999999 "
         "10.0.2.0000000000000000000000254-255",
         [] {
             // Three pieces, two results: the first is clamped to 253 to 255, the second starts
             // past 255 and gives neither a target nor a note, and the third reads as 254 to 255
             // despite its zeros.
             auto t = typed_hosts("10.0.0.", 253, 255);
             for (auto& line : typed_hosts("10.0.2.", 254, 255))
                 t.push_back(line);
             return t;
         }(),
         {},
         {},
         {}},
        {"range with groups that are no octets",
         {},
         {},
         "10.0.300.1-5 010.0.0.1-2 10.0.300.400-500",
         {},
         {},
         {},
         {"не понял адрес «10.0.300.1-5»", "не понял адрес «010.0.0.1-2»"}},
        {"typed address inside an own network",
         {home},
         {},
         "192.168.1.5",
         home_target,
         {"192.168.1.255"},
         {"192.168.1.10"},
         {}},
        {"typed network with a prefix", {}, {}, "10.20.30.40/24", {"10.20.30.0/24|указано вручную|-"}, {}, {}, {}},
        {"typed network with a netmask",
         {},
         {},
         "10.20.30.0/255.255.255.0",
         {"10.20.30.0/24|указано вручную|-"},
         {},
         {},
         {}},
        {"typed host mask, prefix with leading zeros, duplicates",
         {},
         {},
         "10.20.31.9/0.0.0.255 10.20.32.7/024 10.20.33.4 10.20.33.4",
         {"10.20.31.0/24|указано вручную|-", "10.20.32.0/24|указано вручную|-", "10.20.33.4/32|указано вручную|-"},
         {},
         {},
         {}},
        {"typed /8",
         {},
         {},
         "10.0.0.0/8",
         {},
         {},
         {},
         {"10.0.0.0/8 (указано вручную) слишком большая — обойду только /24 вокруг своего адреса или укажите "
          "адреса вручную"}},
        {"names: unresolvable bare, as URL and as UNC path; resolvable ones",
         {},
         {},
         "nosuch.invalid http://nosuch.invalid:8100/ \\\\nosuch.invalid\\Общая printer.lan принтер:9100",
         {"192.168.7.7/32|указано вручную|-", "10.40.0.9/32|указано вручную|-"},
         {},
         {},
         {"не понял адрес «nosuch.invalid»", "не понял адрес «nosuch.invalid»", "не понял адрес «nosuch.invalid»"}},
        {"address with a leading zero", {}, {}, "010.1.1.1", {}, {}, {}, {"не понял адрес «010.1.1.1»"}},
        {"a scheme alone and separators alone", {}, {}, "http:// ,;\u00a0\u3000;;\t\n https:///x", {}, {}, {}, {}},
        {"IPv6 address", {}, {}, "fe80::1", {}, {}, {}, {"не понял адрес «fe80::1»"}},
        {"every separator, the no-break space too",
         {},
         {},
         "192.168.7.1,;\u00a0 192.168.7.2\u3000printer.lan\u2009192.168.7.3;192.168.7.4",
         {"192.168.7.1/32|указано вручную|-", "192.168.7.2/32|указано вручную|-", "192.168.7.7/32|указано вручную|-",
          "192.168.7.3/32|указано вручную|-", "192.168.7.4/32|указано вручную|-"},
         {},
         {},
         {}},
        {"typed superset of an own network",
         {home},
         {},
         "192.168.0.0/20",
         {"192.168.1.0/24|Ethernet|-", "192.168.0.0/20|указано вручную|-"},
         {"192.168.1.255"},
         {"192.168.1.10"},
         {}},
        {"own addresses and broadcasts in text order",
         {ethernet({"10.0.0.10/24", "192.168.2.5/24"}),
          adapter(3, "Wi-Fi", "", ETH, {"10.0.0.2/24", "192.168.10.5/24"})},
         {},
         "",
         {"10.0.0.0/24|Ethernet|-", "192.168.2.0/24|Ethernet|-", "192.168.10.0/24|Wi-Fi|-"},
         {"10.0.0.255", "192.168.10.255", "192.168.2.255"},
         {"10.0.0.10", "10.0.0.2", "192.168.10.5", "192.168.2.5"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New fakes for every row, so no table or resolver state carries over from the row before.
        FakeAdapters table;
        table.adapters = c.adapters;
        table.routes = c.routes;
        // Must exist before the call below, since some rows type names that the planner has to
        // look up.
        FakeResolver names(NAMES);
        const ScanPlan plan = scan_plan(c.extra);
        // Expectations rather than assertions, so one wrong list does not hide the state of the
        // other three.
        EXPECT_EQ(lines(plan.targets), c.targets);
        EXPECT_EQ(plan.broadcasts, c.broadcasts);
        EXPECT_EQ(plan.own, c.own);
        EXPECT_EQ(plan.notes, c.notes);
    }
}

// Losing both system tables must not lose what the user typed: the name is still resolved and
// planned, and the failure itself leaves no note.
TEST(ScanPlan, UnreadableTablesPlanWhatThereIs) {
    FakeAdapters table;
    // The two failures are set together, so nothing can come from adapters or routes.
    table.fail_adapters = true;
    table.fail_route_count = true;
    FakeResolver names(NAMES);
    const ScanPlan plan = scan_plan("printer.lan");
    EXPECT_EQ(lines(plan.targets), std::vector<std::string>{"192.168.7.7/32|указано вручную|-"});
    EXPECT_TRUE(plan.broadcasts.empty());
    EXPECT_TRUE(plan.own.empty());
    EXPECT_TRUE(plan.notes.empty());
}

// Compares the dumped text instead of the parsed value, because two JSON objects can be equal
// while their keys are written in another order. The text also fixes the separators and the
// unescaped Cyrillic letters.
TEST(ScanPlan, JsonKeepsTheKeyOrder) {
    FakeAdapters table;
    table.adapters = {adapter(2, "Ethernet", "Intel", ETH, {"192.168.1.10/24"})};
    FakeResolver names(NAMES);
    EXPECT_EQ(json_dump(to_json(scan_plan("x.invalid"))),
              "{\"targets\": [{\"net\": \"192.168.1.0/24\", \"source\": \"Ethernet\", \"vpn\": false}], "
              "\"broadcasts\": [\"192.168.1.255\"], \"own\": [\"192.168.1.10\"], "
              "\"notes\": [\"не понял адрес «x.invalid»\"]}");
}

// Reading is lenient inside the object and strict only about its outermost type: a part of the
// wrong type falls back to its default or is dropped.
TEST(ScanPlan, ReadsBackAndReadsAnyPlanWithoutRefusal) {
    FakeAdapters table;
    table.adapters = {adapter(2, "Ethernet", "Intel", ETH, {"192.168.1.10/24"}),
                      adapter(3, "WireGuard", "", ETH, {"10.8.0.2/24"})};
    FakeResolver names(NAMES);
    const ScanPlan plan = scan_plan("x.invalid 192.168.7.7");
    // The plan holds an adapter target, a typed target and a note for the unresolvable name, so
    // the round trip covers filled lists and not just empty ones.
    EXPECT_EQ(to_json(plan).get<ScanPlan>(), plan);

    struct Case {
        const char* text;
        ScanPlan read;
    };
    // In the last row the element 1 is no object and is dropped, the net 5 becomes an empty text
    // and vpn 1 becomes false, because only a real boolean counts. The note 2 is dropped while "n"
    // stays. In the row before, a lone object in place of the target list gives no targets.
    const Case cases[] = {
        {"{}", {}},
        {R"({"targets": {"net": "1.2.3.0/24"}, "broadcasts": "x", "own": null, "notes": 5})", {}},
        {R"({"targets": [1, {"net": 5, "source": "A", "vpn": 1}, {"net": "10.0.0.0/24", "vpn": true}], )"
         R"("notes": ["n", 2]})",
         {.targets = {{.net = "", .source = "A", .vpn = false}, {.net = "10.0.0.0/24", .source = "", .vpn = true}},
          .notes = {"n"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_parse(c.text).get<ScanPlan>(), c.read) << c.text;
    // An array at the top has no fields to default, so this is the one shape that must raise an
    // error.
    EXPECT_THROW(json_parse("[]").get<ScanPlan>(), TypeError);
}

// The piece is cut down in steps: a scheme or two leading slashes of either kind go, then whatever
// follows the next slash, then a port.
TEST(HostOnly, KeepsTheComputerPart) {
    struct Case {
        const char* piece;
        const char* host;
    };
    const Case cases[] = {
        {"\\\\192.168.1.5\\Общая", "192.168.1.5"},
        {"//host/папка", "host"},
        {"http://10.8.0.1:8100/", "10.8.0.1"},
        {"10.8.0.1:9100", "10.8.0.1"},
        {"сервер-1.офис:8080", "сервер-1.офис"},
        {"\\\\srv", "srv"},
        {"\\/\\srv/share", "srv"},
        {"HTTPS://Host.Example/path:1", "Host.Example"},
        {"http://", ""},
        {"smb://user@srv/share", "user@srv"},
        {"srv\\share", "srv"},
        {"10.8.0.1:123456", "10.8.0.1:123456"},
        {"host:", "host:"},
        {"host:80:90", "host:80:90"},
        {"my_host:1", "my_host"},
        {"a b:80", "a b:80"},
        {"fe80::1", "fe80::1"},
        {"1http://x", "1http://x"},
        {"/srv", "/srv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_host_only(c.piece), c.host) << c.piece;
}

// Look-ups can be slow and may leave the computer, so the journal of the fake resolver is checked
// as well as the result.
TEST(ParseTargets, ResolverAskedOnlyForNames) {
    FakeResolver names(NAMES);
    const ParsedTargets parsed = parse_targets(
        "192.168.5.10-12 10.20.30.40/24 010.1.1.1 10.0.300.1-5 10.0.0.300-400 fe80::1 printer.lan "
        "http://nosuch.invalid:8100/ \\\\srv\\share http:// принтер:9100 10.1.1.1 10.1.1.1 1.2.3.4/33");
    std::vector<std::string> nets;
    for (const auto& n : parsed.nets)
        nets.push_back(to_string(n));
    EXPECT_EQ(nets, (std::vector<std::string>{"192.168.5.10/32", "192.168.5.11/32", "192.168.5.12/32", "10.20.30.0/24",
                                              "192.168.7.7/32", "10.40.0.9/32", "10.1.1.1/32", "10.1.1.1/32"}));
    EXPECT_EQ(parsed.bad, (std::vector<std::string>{"010.1.1.1", "10.0.300.1-5", "fe80::1", "nosuch.invalid", "srv",
                                                    "1.2.3.4/33"}));
    // In order of typing, each name already cut to its host: "srv" without the share and "принтер"
    // without its port.
    EXPECT_EQ(names.asked(), (std::vector<std::string>{"fe80::1", "printer.lan", "nosuch.invalid", "srv", "принтер"}));
}

// A resolver whose look-up itself fails, as a broken system library might.
class ThrowingResolver : public platform::Resolver {
public:
    // Registers itself for the whole program, so the object has to outlive every parse that should
    // meet it; the destructor takes the registration back.
    ThrowingResolver() { platform::set_resolver(this); }
    ~ThrowingResolver() override { platform::set_resolver(nullptr); }
    // Throws instead of returning an empty optional, which is the answer for a name that is merely
    // unknown.
    std::optional<IpAddress> ipv4_of(const std::string&) override { throw std::runtime_error("resolver broke"); }
};

// The exception must stop at the piece that caused it: the address typed after the name is still
// parsed.
TEST(ParseTargets, FailingResolverMakesOnlyThatPieceBad) {
    ThrowingResolver broken;
    const ParsedTargets parsed = parse_targets("printer.lan 10.1.1.1");
    // An assertion, because the next line reads element 0.
    ASSERT_EQ(parsed.nets.size(), 1u);
    EXPECT_EQ(to_string(parsed.nets[0]), "10.1.1.1/32");
    EXPECT_EQ(parsed.bad, std::vector<std::string>{"printer.lan"});
}

}  // namespace
}  // namespace kestrelink
