// Discovery from end to end between real processes, in network namespaces the test builds (root
// only, as in CI): services and a bare responder answer, and `kestrelink --scan` lists them.
// Nothing is linked to the machine's own namespace.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/responder.h"
#include "peer_service.h"
#include "platform/log_file.h"
#include "support/http_test_server.h"
#include "support/kestrelink_process.h"
#include "support/namespace_wine.h"
#include "support/net_namespace.h"
#include "support/process_usage.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/json.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::cannot_build_namespace;
using test::inside_namespace;
using test::InsideRun;
using test::KestrelinkProcess;
using test::LISTENING;
using test::LoopbackNamespace;
using test::Namespace;
using test::PeerService;
using test::run_inside_loopback_namespace;
using test::TempDir;
using test::text_of;

constexpr const char* PEER_LOG = "KL_SCAN_PEER_LOG";
const std::string TOO_LARGE = " слишком большая — обойду только /24 вокруг своего адреса или укажите адреса вручную";

// What a scan process printed: its progress lines and its JSON.
struct ScanOutput {
    std::vector<std::string> progress;
    Json result;
    std::string json_text;  // as printed, with its line break
};

ScanOutput split_output(const std::string& out) {
    ScanOutput o;
    size_t at = 0;
    while (at < out.size() && out[at] != '{') {
        const size_t end = out.find('\n', at);
        o.progress.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    o.json_text = out.substr(at);
    o.result = json_parse(o.json_text);
    return o;
}

// `kestrelink --scan` with `targets`, run inside `ns` to its end.
test::RunOutcome scan_inside(const Namespace& ns, const std::vector<std::string>& targets) {
    TempDir dir;
    std::vector<std::string> argv = ns.exec_inside({KL_BINARY, "--scan"});
    argv.insert(argv.end(), targets.begin(), targets.end());
    return test::run_kestrelink(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()),
                                {{"KESTRELINK_DIR", (dir / "data").string()},
                                 {"KESTRELINK_DISCOVERY_PORT", "9199"},
                                 {"LOCALAPPDATA", (dir / "local").string()}},
                                60s);
}

std::string id(char digit) {
    return std::string(32, digit);
}

// The scanner: 10.77.0.1/24 on a bridge to two peers, 10.78.0.1/24 and 10.79.0.1/24 to one
// peer each, and routes to 10.88.0.0/23 and 10.0.0.0/8. On 10.77.0.2 and .3 services; on
// 10.78.0.2 only a responder, whose panel is nowhere; on 10.79.0.2 a service with the host name
// of the first one.
struct ScanNetworks {
    Namespace scanner, a, b, c, d;

    explicit ScanNetworks(const std::string& tag)
        : scanner(tag), a(tag + "-a"), b(tag + "-b"), c(tag + "-c"), d(tag + "-d") {}

    bool ok() const {
        for (const Namespace* ns : {&scanner, &a, &b, &c, &d})
            if (!ns->ok()) return false;
        return true;
    }

    void link() const {
        for (const auto& step : std::vector<std::vector<std::string>>{{"link", "set", "lo", "up"},
                                                                      {"link", "add", "kl-br0", "type", "bridge"},
                                                                      {"addr", "add", "10.77.0.1/24", "dev", "kl-br0"},
                                                                      {"link", "set", "kl-br0", "up"}})
            ASSERT_EQ(scanner.ip(step), 0) << step[0] << " " << step[1] << " " << step[2];
        // One veth pair per peer: the scanner's end has an address of its own, or none and joins
        // the bridge.
        const struct {
            const Namespace& ns;
            const char* tag;
            const char* scanner_address;
            const char* address;
        } peers[] = {{a, "a", nullptr, "10.77.0.2/24"},
                     {b, "b", nullptr, "10.77.0.3/24"},
                     {c, "c", "10.78.0.1/24", "10.78.0.2/24"},
                     {d, "d", "10.79.0.1/24", "10.79.0.2/24"}};
        for (const auto& p : peers) {
            const std::string near = std::string("kl-") + p.tag + "0";
            const std::string far = std::string("kl-") + p.tag + "1";
            ASSERT_EQ(scanner.veth_to(p.ns, near, p.scanner_address ? p.scanner_address : "", far, p.address), 0)
                << near;
            if (!p.scanner_address) {
                ASSERT_EQ(scanner.ip({"link", "set", near, "master", "kl-br0"}), 0) << near;
            }
            ASSERT_EQ(p.ns.ip({"link", "set", "lo", "up"}), 0);
        }
        ASSERT_EQ(scanner.ip({"route", "add", "10.88.0.0/23", "via", "10.78.0.2"}), 0);
        ASSERT_EQ(scanner.ip({"route", "add", "10.0.0.0/8", "via", "10.79.0.2"}), 0);
    }
};

// What answers the scanner: the services and the bare responder, each in its peer's namespace.
class ScanPeers {
public:
    explicit ScanPeers(const ScanNetworks& n)
        : alpha_(n.a, "alpha", id('a'), "Кухня"),
          beta_(n.b, "Beta", id('b'), "Склад"),
          namesake_(n.d, "alpha", id('d'), "Приёмная") {
        const auto inside = n.c.test_inside("ScanInNamespaces.ResponderOnly");
        auto env = inside.env;
        env[PEER_LOG] = responder_log_.string();
        responder_ = std::make_unique<KestrelinkProcess>(
            inside.argv[0], std::vector<std::string>(inside.argv.begin() + 1, inside.argv.end()), env, dir_ / "out");
    }

    void wait_until_listening() const {
        for (const PeerService* s : {&alpha_, &beta_, &namesake_})
            ASSERT_TRUE(test::eventually([&] { return s->listening(); }, 30s)) << s->report();
        ASSERT_TRUE(test::eventually([&] { return text_of(responder_log_).find(LISTENING) != std::string::npos; }, 30s))
            << responder_->out() << responder_->err();
    }

private:
    PeerService alpha_, beta_, namesake_;
    TempDir dir_;
    std::filesystem::path responder_log_ = dir_ / "responder.log";
    std::unique_ptr<KestrelinkProcess> responder_;
};

// The addresses typed for the scan of ScanNetworks.
const std::vector<std::string> TYPED = {"10.77.0.3", "10.77.0.9"};

// What a scan of ScanNetworks with TYPED must have found.
void expect_every_computer_once(const test::RunOutcome& run) {
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const ScanOutput out = split_output(run.out);
    // 3 × 254 own addresses (the scanner's own among them) and the 510 of the route's /23.
    EXPECT_EQ(out.progress,
              (std::vector<std::string>{"Опрашиваю 1272 адресов…", "Отозвались: 5. Читаю списки принтеров…"}));
    EXPECT_EQ(out.json_text, json_dump(out.result, {.indent = 1}) + "\n");

    const Json& plan = out.result["plan"];
    const auto target = [](const char* net, const char* source) {
        return Json{{"net", net}, {"source", source}, {"vpn", false}};
    };
    EXPECT_EQ(plan["targets"],
              Json::array({target("10.77.0.0/24", "kl-br0"), target("10.78.0.0/24", "kl-c0"),
                           target("10.79.0.0/24", "kl-d0"), target("10.88.0.0/23", "kl-c0 (маршрут)")}))
        << plan;
    EXPECT_EQ(plan["broadcasts"], Json::array({"10.77.0.255", "10.78.0.255", "10.79.0.255"}));
    EXPECT_EQ(plan["own"], Json::array({"10.77.0.1", "10.78.0.1", "10.79.0.1"}));
    EXPECT_EQ(plan["notes"], Json::array({"10.0.0.0/8 (kl-d0 (маршрут))" + TOO_LARGE}));

    // Sorted by host: "Beta" before the two "alpha" (in the order of their replies), "gamma" last.
    const Json& servers = out.result["servers"];
    ASSERT_EQ(servers.size(), 4u) << json_dump(servers, {.indent = 1});
    EXPECT_EQ(servers[0]["host"], "Beta");
    EXPECT_EQ(servers[0]["ip"], "10.77.0.3");
    EXPECT_EQ(servers[1]["host"], "alpha");
    EXPECT_EQ(servers[2]["host"], "alpha");
    std::map<std::string, Json> by_ip;
    for (const Json& s : servers)
        by_ip[s["ip"]] = s;
    ASSERT_EQ(by_ip.size(), 4u) << "nothing for 10.77.0.9 or an own address";
    const struct {
        const char* ip;
        const char* printer;
    } services[] = {{"10.77.0.2", "Кухня"}, {"10.77.0.3", "Склад"}, {"10.79.0.2", "Приёмная"}};
    std::set<std::string> ids;
    for (const auto& s : services) {
        SCOPED_TRACE(s.ip);
        const Json& e = by_ip[s.ip];
        EXPECT_EQ(e["panel"], 8100);
        EXPECT_EQ(e["version"], "1.3.4");
        ASSERT_EQ(e["printers"].size(), 1u) << e;
        EXPECT_EQ(e["printers"][0]["name"], s.printer);
        EXPECT_EQ(e["folders"], Json::array());
        ids.insert(e["host_id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 3u) << "the namesakes are two computers";
    const Json gamma = {{"ip", "10.78.0.2"},
                        {"panel", 8100},
                        {"host", "gamma"},
                        {"error", "отозвался, но панель недоступна"},
                        {"printers", Json::array()}};
    EXPECT_EQ(by_ip["10.78.0.2"], gamma);
}

// The output of a Windows program, whose standard output is in text mode: each of its line ends
// is CR LF, and becomes LF here.
test::RunOutcome with_lf_line_ends(test::RunOutcome run) {
    std::string lf;
    for (size_t i = 0; i < run.out.size(); ++i) {
        if (run.out[i] == '\n') {
            EXPECT_TRUE(i > 0 && run.out[i - 1] == '\r') << "a line end without CR at " << i;
        } else if (run.out[i] == '\r' && i + 1 < run.out.size() && run.out[i + 1] == '\n') {
            continue;
        }
        lf += run.out[i];
    }
    run.out = std::move(lf);
    return run;
}

TEST(ScanInNamespaces, FindsEveryComputerOnceWithItsPrinters) {
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    const ScanNetworks n("scan");
    if (!n.ok()) GTEST_SKIP() << "ip netns add failed";
    ASSERT_NO_FATAL_FAILURE(n.link());
    const ScanPeers peers(n);
    ASSERT_NO_FATAL_FAILURE(peers.wait_until_listening());

    expect_every_computer_once(scan_inside(n.scanner, TYPED));
}

// The same computers found by the Windows program under Wine, with a wineserver of its own in
// the scanner's namespace: Wine's adapters and routes, its datagrams and WinHTTP's panel reads.
// The data folder is the private prefix's own, which goes with the run.
TEST(ScanInNamespaces, FindsEveryComputerOnceUnderWine) {
    const auto wine = test::wine_setup();
    if (!wine) GTEST_SKIP() << test::NO_WINE;
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    const ScanNetworks n("scan-wine");
    if (!n.ok()) GTEST_SKIP() << "ip netns add failed";
    ASSERT_NO_FATAL_FAILURE(n.link());
    const ScanPeers peers(n);
    const test::NamespaceWine inside(n.scanner, *wine);
    ASSERT_EQ(inside.failure(), "");
    ASSERT_NO_FATAL_FAILURE(peers.wait_until_listening());

    std::vector<std::string> args = {"--scan"};
    args.insert(args.end(), TYPED.begin(), TYPED.end());
    Namespace::Command scan = inside.command("kestrelink.exe", args);
    scan.env["KESTRELINK_DISCOVERY_PORT"] = "9199";
    const auto start = std::chrono::steady_clock::now();
    const auto run = test::run_kestrelink(
        scan.argv[0], std::vector<std::string>(scan.argv.begin() + 1, scan.argv.end()), scan.env, 120s);
    std::cout << "kestrelink.exe --scan under Wine: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
    expect_every_computer_once(with_lf_line_ends(run));
}

// The Windows service under Wine found from another namespace: kestrelink.exe --service runs in
// the peer's namespace with a wineserver of its own there, on the private prefix's default data
// folder, and the Linux scanner finds it by its probes and reads its panel. Which printers it
// lists is the prefix's spooler's business, not checked here.
TEST(ScanInNamespaces, FindsTheWindowsServiceUnderWine) {
    const auto wine = test::wine_setup();
    if (!wine) GTEST_SKIP() << test::NO_WINE;
    if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
    Namespace scanner("scan-disc"), peer("scan-disc-p");
    if (!scanner.ok() || !peer.ok()) GTEST_SKIP() << "ip netns add failed";
    for (const Namespace* ns : {&scanner, &peer})
        ASSERT_EQ(ns->ip({"link", "set", "lo", "up"}), 0);
    ASSERT_EQ(scanner.veth_to(peer, "kl-p0", "10.77.0.1/24", "kl-p1", "10.77.0.2/24"), 0);

    const test::NamespaceWine inside(peer, *wine);
    ASSERT_EQ(inside.failure(), "");
    const auto data = inside.drive_c() / "ProgramData" / "Kestrelink";
    test::give_loopback_feed(data);
    Namespace::Command serve = inside.command("kestrelink.exe", {"--service"});
    serve.env["KESTRELINK_DISCOVERY_PORT"] = "9199";
    serve.env["KESTRELINK_PANEL_PORT"] = "8100";
    TempDir out;
    KestrelinkProcess service(serve.argv[0], std::vector<std::string>(serve.argv.begin() + 1, serve.argv.end()),
                              serve.env, out.path());
    const auto log = data / "kestrelink.log";
    ASSERT_TRUE(test::eventually([&] { return text_of(log).find(LISTENING) != std::string::npos; }, 60s))
        << text_of(log) << service.out() << service.err();

    const auto run = scan_inside(scanner, {});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const ScanOutput found = split_output(run.out);
    EXPECT_EQ(found.progress,
              (std::vector<std::string>{"Опрашиваю 254 адресов…", "Отозвались: 1. Читаю списки принтеров…"}));
    const Json& servers = found.result["servers"];
    ASSERT_EQ(servers.size(), 1u) << json_dump(servers, {.indent = 1});
    const Json& s = servers[0];
    EXPECT_EQ(s["ip"], "10.77.0.2");
    EXPECT_EQ(s["panel"], 8100);
    EXPECT_EQ(s["version"], "1.3.4");
    EXPECT_FALSE(s.contains("error")) << s;
    EXPECT_NE(json_text(s["host"]), "");
    EXPECT_NE(json_text(s["host_id"]), "");
    EXPECT_TRUE(s["printers"].is_array()) << s;
}

// Runs inside the namespace of the peer that has only a responder, until the outer test ends
// it (or two minutes pass).
TEST(ScanInNamespaces, ResponderOnly) {
    if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    const char* log = std::getenv(PEER_LOG);
    ASSERT_NE(log, nullptr);
    platform::setup_logging(log, false);
    Event stop;
    std::thread answering([&] {
        responder(
            [](const std::string&) {
                return Json{
                    {"kl", 1}, {"host", "gamma"}, {"host_id", "responder-only"}, {"version", "1.3.4"}, {"panel", 8100},
                    {"n", 0},  {"f", 0}};
            },
            stop, true);
    });
    std::this_thread::sleep_for(120s);
    stop.set();
    answering.join();
}

// Discovery replies from 127.0.0.first ... 127.0.0.last (each from its own address, port 9199),
// each naming the host "hostile-<n>" and the panel 8100, until the object goes.
class LoopbackResponders {
public:
    LoopbackResponders(int first, int last) {
        for (int n = first; n <= last; ++n) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(9199);
            a.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(n));
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                throw std::runtime_error("no responder on 127.0.0." + std::to_string(n));
            fds_.push_back({fd, POLLIN, 0});
            hosts_.push_back(n == last ? "real" : "hostile-" + std::to_string(n));
        }
        thread_ = std::thread([this] { answer(); });
    }
    ~LoopbackResponders() {
        stop_ = true;
        thread_.join();
        for (const pollfd& p : fds_)
            ::close(p.fd);
    }

private:
    void answer() {
        while (!stop_) {
            if (::poll(fds_.data(), fds_.size(), 100) <= 0) continue;
            for (size_t i = 0; i < fds_.size(); ++i) {
                if (!(fds_[i].revents & POLLIN)) continue;
                char buf[64];
                sockaddr_in from{};
                socklen_t len = sizeof from;
                if (::recvfrom(fds_[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
                const std::string reply = json_dump(Json{{"kl", 1}, {"host", hosts_[i]}, {"panel", 8100}});
                ::sendto(fds_[i].fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }

    std::vector<pollfd> fds_;
    std::vector<std::string> hosts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Twenty-four computers answer, twenty-three of them with 4 MiB each of a list that would read
// to a tree of hundreds of MiB; the scan holds what its budget allows, lists those as error
// entries and the real one whole.
TEST(ScanInNamespaces, TwentyFourHugeAnswersStayWithinTheBudget) {
    const InsideRun run = run_inside_loopback_namespace("scan-huge", "ScanInNamespaces.HugeAnswersInside");
    if (run.skip) GTEST_SKIP() << *run.skip;
    EXPECT_TRUE(run.passed) << run.failure;
}

TEST(ScanInNamespaces, HugeAnswersInside) {
    if (!inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    std::string huge = R"({"host": "h", "printers": [)";
    while (huge.size() < 4 * 1024 * 1024)
        huge += "{}, ";
    huge += "{}]}";
    Json printers = Json::array();
    for (int i = 0; i < 400; ++i)
        printers.push_back({{"name", "Принтер бухгалтерии на третьем этаже, у окна, номер " + std::to_string(i)},
                            {"driver", "HP LaserJet Pro MFP M428f PCL-6 (V4) с длинным названием"},
                            {"port", 9100 + i},
                            {"status", "готов"}});
    const std::string real = json_dump(
        Json{{"host", "real"}, {"host_id", id('r')}, {"version", "1.3.4"}, {"printers", printers}, {"folders", {}}});
    std::vector<std::unique_ptr<test::HttpTestServer>> panels;
    for (int n = 2; n <= 25; ++n) {
        panels.push_back(std::make_unique<test::HttpTestServer>("127.0.0." + std::to_string(n), 8100));
        panels.back()->set("/api/printers", {.body = n == 25 ? real : huge});
    }
    LoopbackResponders responders(2, 25);

    TempDir dir;
    KestrelinkProcess scanning(KL_BINARY, {"--scan", "127.0.0.2-25"},
                               {{"KESTRELINK_DIR", (dir / "data").string()},
                                {"KESTRELINK_DISCOVERY_PORT", "9199"},
                                {"LOCALAPPDATA", (dir / "local").string()}},
                               dir / "out");
    uint64_t peak = 0;
    std::optional<int> code;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!code && std::chrono::steady_clock::now() < until) {
        peak = std::max(peak, test::peak_resident(scanning.pid()));
        code = scanning.wait(5ms);
    }
    ASSERT_EQ(code, 0) << scanning.err();
    std::cout << "peak resident memory of the scan: " << peak / (1024 * 1024) << " MiB\n";
    const ScanOutput out = split_output(scanning.out());
    const Json& servers = out.result["servers"];
    ASSERT_EQ(servers.size(), 24u);
    for (const Json& e : servers) {
        SCOPED_TRACE(json_dump(e["ip"]));
        if (e["host"] == "real") {
            EXPECT_EQ(e["printers"].size(), 400u);
        } else {
            EXPECT_EQ(e["error"], "отозвался, но панель недоступна");
            EXPECT_TRUE(json_text(e["host"]).starts_with("hostile-"));
        }
    }
    // The program itself, the budget and a sanitizer's overhead: far from the gigabytes of a
    // tree for every answer.
    EXPECT_LT(peak, uint64_t{512} << 20);
}

// With only the loopback: the service answers the probe to 127.0.0.2 from 127.0.0.1, the typed
// address is read directly as well, and the two readings of one computer are one entry.
TEST(ScanInNamespaces, LoopbackOnlyGivesOneEntryForTheReplyAndTheTypedAddress) {
    const LoopbackNamespace lo("scan-lo");
    if (lo.skip()) GTEST_SKIP() << *lo.skip();
    ASSERT_EQ(lo.failure(), "");
    const Namespace& ns = *lo;
    PeerService service(ns, "loop", id('1'), "Кухня");
    ASSERT_TRUE(test::eventually([&] { return service.listening(); }, 30s)) << service.report();

    const auto run = scan_inside(ns, {"127.0.0.2"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const ScanOutput out = split_output(run.out);
    EXPECT_EQ(out.progress,
              (std::vector<std::string>{"Опрашиваю 1 адресов…", "Отозвались: 2. Читаю списки принтеров…"}));
    const Json plan = {
        {"targets", Json::array({{{"net", "127.0.0.2/32"}, {"source", "указано вручную"}, {"vpn", false}}})},
        {"broadcasts", Json::array()},
        {"own", Json::array()},
        {"notes", Json::array()}};
    EXPECT_EQ(out.result["plan"], plan);
    const Json& servers = out.result["servers"];
    ASSERT_EQ(servers.size(), 1u) << json_dump(servers, {.indent = 1});
    EXPECT_EQ(servers[0]["ip"], "127.0.0.1");
    EXPECT_EQ(servers[0]["panel"], 8100);
    EXPECT_EQ(servers[0]["host"], "loop");
    ASSERT_EQ(servers[0]["printers"].size(), 1u);
    EXPECT_EQ(servers[0]["printers"][0]["name"], "Кухня");
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eScan, "whole-process: the program as a child process (support/kestrelink_process)")
#endif
