/*
 * Checks the panel's GET replies and its redirect against a running Kestrelink service with three
 * spool printers. Requests reach the panel in two ways: curl and raw bytes go over loopback to a
 * DualStackServer on its own thread, while `call` hands an HttpExchange straight to the handler,
 * with a peer address of the test's choosing. The configuration is filled in before the service
 * starts, and the server opens last; teardown goes the other way, because the handler works on a
 * plain pointer to the service. Statuses, header names and bodies are compared literally, so
 * rewording a message breaks tests here.
 */
#include "panel/panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "common/constants.h"
#include "common/printer_settings.h"
#include "panel/http_server.h"
#include "panel/panel_probe.h"
#include "platform/processes.h"
#include "platform/sockets.h"
#include "service/kestrelink.h"
#include "service/kestrelink_world.h"
#include "support/free_port.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/spool_writer.h"
#include "support/stand_in_tools.h"
#include "support/test_printers.h"
#include "support/wait_until.h"
#include "support/where_tests_run.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::free_port;
using test::read_file;
using test::write_file;

const std::string HTML = "text/html; charset=utf-8";
const std::string JSON_TYPE = "application/json; charset=utf-8";
// Content-Length counts bytes, not letters. This text has 15 characters, but its 14 Cyrillic
// letters take two bytes each in UTF-8, so DENIED.size() is 29.
const std::string DENIED = "Доступ запрещён";
// Compared as text rather than parsed, so the space after the colon is part of the expectation.
const std::string NOT_LOCAL = R"({"error": "только с этого компьютера"})";
const std::string NO_PAGE = "Нет такой страницы";

using Reply = test::HttpReply;
using test::parse_reply;

// Builds a request without a socket, splitting the target at the first '?': "/api/log?lines=7"
// becomes path "/api/log" and query "lines=7". Nothing is percent-decoded here, so the panel
// receives the query exactly as the test wrote it.
IncomingRequest request(const std::string& method, const std::string& target,
                        std::vector<std::pair<std::string, std::string>> headers = {}) {
    IncomingRequest r;
    r.method = method;
    r.target = target;
    r.version = "HTTP/1.0";
    size_t q = target.find('?');
    r.path = target.substr(0, q);
    // Without a '?' q is npos, and npos + 1 wraps to 0, so an unchecked substr would copy the
    // whole target into the query. The path needs no such check, since substr(0, npos) is the
    // whole string.
    r.query = q == std::string::npos ? "" : target.substr(q + 1);
    r.headers = std::move(headers);
    return r;
}

// The service on a data folder and printers of its own: three printers, two of them
// shared with open RAW listeners on free ports, and the panel on a free port.
class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        printers.list(Json::array({
            test::spool_printer("Office Laser", "USB001", "HP Universal"),
            test::spool_printer("Склад", "USB002", "Brother"),
            test::spool_printer("Hidden", "USB003", "Secret Driver"),
        }));
        // Written without the lock that `set` takes, since the service starts only later, in
        // SetUp.
        Json& d = w.cfg->data;
        d["lpd_enabled"] = false;
        d["printers"]["Office Laser"] =
            to_json(PrinterSettings{.enabled = true, .port = free_port(), .queue = "office"});
        d["printers"]["Склад"] = to_json(PrinterSettings{.enabled = true, .port = free_port(), .queue = "sklad"});
        // Hidden has a port and a queue like the other two, so `enabled` is the only kind of
        // setting that can explain why it and its driver are kept from clients.
        d["printers"]["Hidden"] = to_json(PrinterSettings{.enabled = false, .port = free_port(), .queue = "hidden"});
    }

    // The server is created last, so no request can arrive while the printers and listeners are
    // still being prepared.
    void SetUp() override {
        Kestrelink& k = w.start();
        k.refresh_printers();
        k.reconcile();
        // Port 0 lets the system pick a free port; `url` and `raw` ask the server for the number
        // it got. The handler is given the service's address, so the service must outlive the
        // server.
        server = std::make_unique<DualStackServer>(0, Panel::handler(&k));
        loop = std::thread([this] { server->serve_forever(100ms); });
    }
    // The order is fixed: shutdown ends the loop, join waits until the thread has left the server,
    // and only then are the server and the service destroyed. The early return is possible because
    // no thread was started in that case; a running one left unjoined would terminate the whole
    // test program when `loop` is destroyed.
    void TearDown() override {
        if (!server) return;  // skipped before it started
        server->shutdown();
        loop.join();
        server.reset();  // waits for its connections, which use the service object
        w.k.reset();
    }

    // Changes one setting while the service is running, hence the lock. The next request has to
    // see the new value without a restart, which the driver tests rely on when they flip
    // share_drivers between cases.
    void set(const std::string& key, const Json& value) {
        std::lock_guard hold(w.cfg->lock);
        w.cfg->data[key] = value;
    }

    // A request handed to a Panel directly, as if from `peer`: reaches addresses no loopback
    // client can have.
    Reply call(const std::string& target, const std::string& peer,
               std::vector<std::pair<std::string, std::string>> headers = {{"Host", "127.0.0.1:8100"}}) {
        // A source that returns 0 bytes reads as the end of the input, which suits a GET without a
        // body.
        RequestReader nothing([](char*, size_t) -> size_t { return 0; });
        std::string out;
        HttpExchange ex(request("GET", target, std::move(headers)), {.peer_ip = peer}, nothing,
                        [&out](std::string_view b) { out += b; });
        // The empty Reply also discards anything already written to `out`, so a request that
        // failed halfway looks unanswered rather than partly answered.
        try {
            Panel::handler(w.k.get())(ex);
        } catch (const std::exception&) {
            // what the server does then: close without a reply
            return Reply{};
        }
        return parse_reply(out);
    }

    // Raw bytes over loopback; reads until the server closes.
    Reply raw(const std::string& bytes, const std::string& host = "127.0.0.1") {
        // The host is a bare address here: "::1" goes over IPv6 without the brackets that `url`
        // needs.
        return parse_reply(test::exchange_raw(host, server->port(), bytes));
    }

    // curl's verbose account and the body it received.
    platform::RunResult curl(std::vector<std::string> args) {
        // -v makes curl write the headers to stderr, which tests read as r.err, while the body
        // goes to stdout as r.out. -s keeps the progress meter out of stderr, and --max-time turns
        // a hanging server into a failed test after ten seconds.
        std::vector<std::string> argv = {"curl", "-sv", "--max-time", "10"};
        argv.insert(argv.end(), args.begin(), args.end());
        return platform::native_processes().run(argv);
    }
    // An IPv6 host must come in brackets, as "[::1]", or its colons would run into the one before
    // the port.
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") {
        return "http://" + host + ":" + std::to_string(server->port()) + path;
    }

    // Members are destroyed in reverse order, so `printers` and `env`, declared before `w`, are in
    // place before the service's world is built and are undone only after it has gone.
    test::TestPrinters printers;
    test::ScopedEnv env;
    test::KestrelinkWorld w;
    std::unique_ptr<DualStackServer> server;
    std::thread loop;
};

// The response headers curl reports ("< Name: value"), names only, in order.
std::vector<std::string> curl_header_names(const std::string& verbose, std::string* status_line) {
    // `status_line` is written only when a "< HTTP/" line is found; otherwise the caller's string
    // stays as it was.
    std::vector<std::string> names;
    for (const std::string& line : splitlines(verbose)) {
        // curl marks received header lines with "< ", sent ones with "> " and its own remarks with
        // "* ", so only the server's lines pass.
        if (!line.starts_with("< ")) continue;
        std::string h = line.substr(2);
        if (h.starts_with("HTTP/")) {
            *status_line = h;
            continue;
        }
        // Cutting at the first colon leaves values that contain colons, such as the time in Date,
        // out of the name. The blank line that ends the headers has no colon and drops out here.
        size_t colon = h.find(':');
        if (colon != std::string::npos) names.push_back(h.substr(0, colon));
    }
    return names;
}

TEST_F(PanelTest, StatusOverCurlIsFramedInOrderWithUtf8BodyAndClosedOnBothFamilies) {
    KL_SKIP_ON_WINDOWS("curl is the client");
    for (std::string host : {"127.0.0.1", "[::1]"}) {
        SCOPED_TRACE(host);
        auto r = curl({url("/api/status", host)});
        ASSERT_EQ(r.exit_code, 0u) << r.err;
        std::string status_line;
        // The whole list is compared, so a header that is added, dropped or moved fails the test
        // even if the rest of the reply is unchanged.
        EXPECT_EQ(curl_header_names(r.err, &status_line),
                  (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length", "Cache-Control"}));
        EXPECT_EQ(status_line, "HTTP/1.0 200 OK");
        EXPECT_NE(r.err.find("< Server: Kestrelink/1.3.4"), std::string::npos);
        EXPECT_NE(r.err.find("< Content-Type: application/json; charset=utf-8"), std::string::npos);
        // The "\r" pins the end of the number; without it an expected length of 12 would also
        // match a header that says 120.
        EXPECT_NE(r.err.find("< Content-Length: " + std::to_string(r.out.size()) + "\r"), std::string::npos);
        EXPECT_NE(r.err.find("< Cache-Control: no-store"), std::string::npos);
        EXPECT_NE(r.err.find("Closing connection"), std::string::npos);
        // Cyrillic as UTF-8 and counted in bytes: the printer name is in the status.
        EXPECT_NE(r.out.find("\"Склад\""), std::string::npos);
        EXPECT_EQ(r.out.find("\\u"), std::string::npos);
        Json st = json_parse(r.out);
        EXPECT_EQ(st["version"], "1.3.4");
        // A field added to the status or removed from it has to be matched by this count.
        EXPECT_EQ(st.size(), 13u);
    }
}

// The peer's address is judged before the path: unknown paths get the same 403 as real ones, so a
// refused peer cannot learn from the replies which pages exist.
TEST_F(PanelTest, RefusedPeerGetsOnly403OnEveryPath) {
    set("allow_from", "10.0.0.0/8");
    for (std::string target : {"/", "/?msg=x", "/api/printers", "/api/driver?name=HP+Universal", "/api/status",
                               "/api/log", "/nope", "/api/printers/", "/api/unknown"}) {
        SCOPED_TRACE(target);
        Reply r = call(target, "::ffff:192.168.1.50");
        EXPECT_EQ(r.status_line, "HTTP/1.0 403 Forbidden");
        EXPECT_EQ(r.header("Content-Type"), HTML);
        EXPECT_EQ(r.body, DENIED);
        EXPECT_EQ(r.header("Content-Length"), std::to_string(DENIED.size()));
    }
    // The list lets its own network in, and loopback always.
    EXPECT_EQ(call("/api/printers", "::ffff:10.1.2.3").status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(raw("GET /api/printers HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 200 OK");
}

TEST_F(PanelTest, StatusAndLogOnlyForThisComputerNamedAsLoopback) {
    write_file(LOG_PATH(), "строка\r\n");
    struct Case {
        std::string peer;
        // An empty string and nullopt are different requests: the first sends a Host header with
        // no value, the second sends no such header. Both are refused.
        std::optional<std::string> host;
        bool served;
    };
    const Case cases[] = {
        {"::ffff:127.0.0.1", "127.0.0.1:8100", true},
        {"127.0.0.1", "127.0.0.1", true},
        {"::1", "[::1]:8100", true},
        {"::1", "localhost", true},
        {"::ffff:127.0.0.1", "LocalHost:65535", true},
        {"::ffff:127.0.0.2", "127.0.0.1:8100", false},  // loopback, but not one of the three
        {"::ffff:10.1.2.3", "127.0.0.1:8100", false},
        {"::ffff:127.0.0.1", "attacker.example", false},  // a foreign name pointed at 127.0.0.1
        {"::ffff:127.0.0.1", "attacker.example:8100", false},
        {"::ffff:127.0.0.1", "localhost.attacker.example", false},
        {"::ffff:127.0.0.1", "127.0.0.1.nip.io:8100", false},
        {"::ffff:127.0.0.1", "127.0.0.1:", false},
        {"::ffff:127.0.0.1", "127.0.0.1:80x", false},
        {"::ffff:127.0.0.1", "[::1]x", false},
        {"::ffff:127.0.0.1", "", false},
        {"::ffff:127.0.0.1", std::nullopt, false},
    };
    for (const Case& c : cases) {
        for (std::string path : {"/api/status", "/api/log"}) {
            SCOPED_TRACE(c.peer + " " + c.host.value_or("(no Host)") + " " + path);
            std::vector<std::pair<std::string, std::string>> headers;
            if (c.host) headers.emplace_back("Host", *c.host);
            Reply r = call(path, c.peer, headers);
            if (c.served) {
                EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
            } else {
                EXPECT_EQ(r.status_line, "HTTP/1.0 403 Forbidden");
                // The refusal is JSON on both paths, even though /api/log answers in plain text
                // when it is served.
                EXPECT_EQ(r.header("Content-Type"), JSON_TYPE);
                EXPECT_EQ(r.body, NOT_LOCAL);
                EXPECT_EQ(r.header("Content-Length"), std::to_string(NOT_LOCAL.size()));
            }
        }
    }
}

TEST_F(PanelTest, LocalOnlyRefusalsOverRealLoopback) {
    KL_SKIP_ON_WINDOWS("curl is the client");
    // From 127.0.0.2: passes the allow-list, but is not this computer.
    auto r = curl({"--interface", "127.0.0.2", url("/api/status")});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_NE(r.err.find("< HTTP/1.0 403 Forbidden"), std::string::npos);
    EXPECT_EQ(r.out, NOT_LOCAL);
    // The same peer gets the printer list, so the 403 above came from the local-only rule and not
    // from a general refusal of the address.
    r = curl({"--interface", "127.0.0.2", url("/api/printers")});
    EXPECT_NE(r.err.find("< HTTP/1.0 200 OK"), std::string::npos);

    // From 127.0.0.1, but for a page that calls itself attacker.example.
    Reply a = raw("GET /api/log HTTP/1.0\r\nHost: attacker.example\r\n\r\n");
    EXPECT_EQ(a.status_line, "HTTP/1.0 403 Forbidden");
    EXPECT_EQ(a.body, NOT_LOCAL);
    // Naming the server's real port does not help a foreign name, and the rule is the same over
    // IPv6.
    a = raw("GET /api/status HTTP/1.0\r\nHost: attacker.example:" + std::to_string(server->port()) + "\r\n\r\n", "::1");
    EXPECT_EQ(a.body, NOT_LOCAL);
    // The first Host counts.
    a = raw("GET /api/status HTTP/1.0\r\nHost: attacker.example\r\nhost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(a.body, NOT_LOCAL);
    // Header names are matched without regard to case, so "HOST" counts as Host.
    a = raw("GET /api/status HTTP/1.0\r\nHOST: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(a.status_line, "HTTP/1.0 200 OK");
}

// The log has 6000 lines, more than the cap of 5000, so a capped reply can be told from the whole
// file.
TEST_F(PanelTest, LogTailCountsAreCappedAndHaveNoLowerBound) {
    std::string log;
    for (int i = 1; i <= 6000; ++i)
        log += "строка " + std::to_string(i) + "\r\n";
    write_file(LOG_PATH(), log);
    auto lines_of = [](const std::string& body) { return splitlines(body); };
    struct Case {
        std::string query;
        size_t lines;
    };
    // A missing or empty count means 300, larger ones are cut to 5000 and negative ones give an
    // empty reply. "%207%20" decodes to " 7 ", so spaces around the number are accepted. The
    // 23-digit values do not fit in 64 bits, yet they end at the same limits instead of failing.
    const Case cases[] = {
        {"", 300},
        {"?lines=", 300},
        {"?lines=100000", 5000},
        {"?lines=5000", 5000},
        {"?lines=7", 7},
        {"?lines=+7", 7},
        {"?lines=0", 0},
        {"?lines=-5", 0},
        {"?lines=%207%20", 7},
        {"?other=1", 300},
        {"?lines=99999999999999999999999", 5000},
        {"?lines=-99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Reply r = call("/api/log" + c.query, "::1");
        ASSERT_EQ(r.status_line, "HTTP/1.0 200 OK");
        EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        auto got = lines_of(r.body);
        ASSERT_EQ(got.size(), c.lines);
        // A count of 0 leaves `got` empty, and back() on an empty vector is undefined. Checking
        // the last line shows that the reply is the end of the log and not its beginning.
        if (!got.empty()) {
            EXPECT_EQ(got.back(), "строка 6000");
        }
    }
    // Not a number: no reply at all, and the server goes on.
    Reply bad = raw("GET /api/log?lines=abc HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_FALSE(bad.answered);
    // The file ends its lines with "\r\n", but the reply joins them with "\n" and puts nothing
    // after the last one.
    EXPECT_EQ(raw("GET /api/log?lines=2 HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n").body, "строка 5999\nстрока 6000");
}

// Paths are matched as sent, with no decoding, case folding or trimming: "/api/%73tatus" would
// decode to "/api/status", but it is still a 404.
TEST_F(PanelTest, OtherPathsAre404HtmlAndQueriesElsewhereAreIgnored) {
    for (std::string target : {"/api/printers/", "/api/%73tatus", "/API/status", "/api", "//", "/index.html",
                               "/api/driver/", "/api/log/", "/%2F"}) {
        SCOPED_TRACE(target);
        Reply r = raw("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(r.status_line, "HTTP/1.0 404 Not Found");
        EXPECT_EQ(r.header("Content-Type"), HTML);
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        EXPECT_EQ(r.body, NO_PAGE);
    }
    EXPECT_EQ(raw("GET /api/printers?x=1&y HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 200 OK");
    Reply page = raw("GET /?msg=%D0%93%D0%BE%D1%82%D0%BE%D0%B2%D0%BE&err=1 HTTP/1.0\r\n\r\n");
    EXPECT_EQ(page.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(page.header("Content-Type"), HTML);
}

TEST_F(PanelTest, PrinterListNamesTheSharedPrintersOnly) {
    KL_SKIP_ON_WINDOWS("curl is the client");
    auto r = curl({url("/api/printers", "[::1]")});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    Json reply = json_parse(r.out);
    std::vector<std::string> keys;
    for (auto& [k, v] : reply.items())
        keys.push_back(k);
    // This order is not alphabetical, so the check also relies on Json keeping keys as they were
    // inserted, unlike nlohmann's default object, which sorts them.
    EXPECT_EQ(keys, (std::vector<std::string>{"host", "host_id", "version", "printers", "folders"}));
    EXPECT_EQ(reply["host"], "KASSA-1");
    EXPECT_EQ(reply["host_id"], w.k->host_id());
    EXPECT_EQ(reply["version"], "1.3.4");
    // A set ignores order and folds duplicates, so only the choice of printers is checked here.
    std::set<std::string> names;
    for (auto& p : reply["printers"])
        names.insert(p["system_name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"Office Laser", "Склад"}));
    EXPECT_EQ(reply["folders"], Json::array());
}

// A stand-in PowerShell on PATH that names the .inf of the driver store folder the test built,
// for the one driver that has a package.
class PanelDriverTest : public PanelTest {
protected:
    // The skip has to come before PanelTest::SetUp: `server` then stays null, which is what
    // TearDown tests for.
    void SetUp() override {
        KL_SKIP_ON_WINDOWS("the stand-in PowerShell is a shell script, and curl the client");
        PanelTest::SetUp();
    }
    PanelDriverTest() {
        fs::path store = tools / "store";
        // The space, the Cyrillic letters and the plus are there for the X-Inf header, which must
        // carry them percent-encoded.
        inf = store / "hp cu_ру+1.inf";
        write_file(inf, "[Version]\r\n");
        // Incompressible, so the package spans several pieces of the copy loop.
        std::mt19937 rng(7);
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::string blob(300'000, '\0');
        for (char& c : blob)
            c = static_cast<char>(rng());
        write_file(store / "amd64" / "driver.dll", blob);
        // The script looks for 'HP Universal', in single quotes, among its arguments and prints
        // the .inf path. For other drivers it prints nothing and still exits with 0, which is how
        // the Brother driver comes to have no package.
        test::write_stand_in(tools / "bin", "powershell",
                             "#!/bin/sh\ncase \"$*\" in *\"'HP Universal'\"*) printf '%s\\r\\n' '" + inf.string() +
                                 "';; esac\nexit 0\n");
        test::put_first_on_path(env, tools / "bin");
    }
    test::TempDir tools;
    fs::path inf;
};

// The refusals have a fixed order: the sharing switch, then whether a shared printer uses the
// driver, then whether a package exists. With sharing off, even "Nobody" gets 403. The driver of
// an unshared printer gets the same text as a missing name, so the reply does not reveal that it
// is installed.
TEST_F(PanelDriverTest, RefusalsComeInOrderAsJson) {
    struct Case {
        bool sharing;
        std::string target;
        int status;
        std::string error;
    };
    const Case cases[] = {
        {false, "/api/driver?name=HP+Universal", 403, "раздача драйверов выключена"},
        {false, "/api/driver?name=Nobody", 403, "раздача драйверов выключена"},
        {true, "/api/driver", 404, "такой драйвер здесь не раздаётся"},
        {true, "/api/driver?name=", 404, "такой драйвер здесь не раздаётся"},
        {true, "/api/driver?name=Secret+Driver", 404, "такой драйвер здесь не раздаётся"},  // printer not shared
        {true, "/api/driver?name=hp+universal", 404, "такой драйвер здесь не раздаётся"},   // case counts
        {true, "/api/driver?name=Brother", 404, "у драйвера нет пакета в хранилище Windows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        set("share_drivers", c.sharing);
        Reply r = raw("GET " + c.target + " HTTP/1.0\r\n\r\n");
        // Any status other than 403 is taken as 404 here, so a case with a third status would need
        // its own status line.
        EXPECT_EQ(r.status_line, c.status == 403 ? "HTTP/1.0 403 Forbidden" : "HTTP/1.0 404 Not Found");
        EXPECT_EQ(r.header("Content-Type"), JSON_TYPE);
        EXPECT_EQ(r.body, json_dump(Json{{"error", c.error}}));
    }
}

TEST_F(PanelDriverTest, PackageIsTheFileWithItsInfNamedAndTheHandOverLogged) {
    set("share_drivers", true);
    fs::path out = tools / "got.zip";
    auto r = curl({"-o", out.string(), url("/api/driver?name=HP%20Universal")});
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    std::string status_line;
    EXPECT_EQ(curl_header_names(r.err, &status_line),
              (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length", "X-Inf"}));
    EXPECT_EQ(status_line, "HTTP/1.0 200 OK");
    EXPECT_NE(r.err.find("< Content-Type: application/zip\r"), std::string::npos);
    EXPECT_NE(r.err.find("< X-Inf: hp%20cu_%D1%80%D1%83%2B1.inf\r"), std::string::npos);

    // Asks the service directly for the package, to have bytes to compare the download with. This
    // works only as long as both requests yield the same zip.
    auto [zip, inf_name, opened] = w.k->driver_package("HP Universal");
    EXPECT_EQ(inf_name, "hp cu_ру+1.inf");
    std::string want = read_file(zip);
    // 3 * 65536 is 196608; the 300000 random bytes hardly shrink, so the zip stays above that, and
    // a copy that stopped after a few pieces would show.
    EXPECT_GT(want.size(), 3 * 65536u);
    EXPECT_EQ(read_file(out), want);
    EXPECT_NE(r.err.find("< Content-Length: " + std::to_string(want.size()) + "\r"), std::string::npos);
    // Logged once the last byte went out, which the peer may have read a moment before.
    EXPECT_TRUE(
        test::wait_until([&] { return w.logs.has(Level::Info, "Пакет драйвера «HP Universal» отдан на 127.0.0.1"); }));

    // An IPv6 peer is logged as it is.
    r = curl({"-o", out.string(), url("/api/driver?name=HP+Universal", "[::1]")});
    ASSERT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(
        test::wait_until([&] { return w.logs.has(Level::Info, "Пакет драйвера «HP Universal» отдан на ::1"); }));
}

// A reply function on its own; no request is served.
class PanelChecksTest : public PanelTest {};

TEST_F(PanelChecksTest, RedirectCarriesOnlyTheLocation) {
    struct Case {
        std::string msg;
        bool err;
        std::string location;
    };
    // The text is form-encoded: a space becomes '+', while '&', '=', CR and LF become percent
    // codes. A bare CR LF would end the Location header and let the message begin a header of its
    // own, and a bare '&' would cut the message short at "a".
    const Case cases[] = {
        {"Сохранено", false, "/?msg=%D0%A1%D0%BE%D1%85%D1%80%D0%B0%D0%BD%D0%B5%D0%BD%D0%BE&err="},
        {"Неверный пароль.", true,
         "/?msg=%D0%9D%D0%B5%D0%B2%D0%B5%D1%80%D0%BD%D1%8B%D0%B9+%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C.&err=1"},
        {"a&b=c\r\nX: y", false, "/?msg=a%26b%3Dc%0D%0AX%3A+y&err="},
    };
    for (const Case& c : cases) {
        RequestReader nothing([](char*, size_t) -> size_t { return 0; });
        std::string out;
        HttpExchange ex(request("POST", "/"), {.peer_ip = "::1"}, nothing, [&out](std::string_view b) { out += b; });
        // redirect is called on its own, so this counter is here just because the constructor
        // needs one. It is declared before the Panel and so outlives it.
        RecentFailures no_guesses(PASSWORD_GUESSES, PASSWORD_GUESS_WINDOW, PASSWORD_GUESS_PEERS);
        Panel p(w.k.get(), no_guesses);
        test::PanelProbe(p).redirect(ex, c.msg, c.err);
        Reply r = parse_reply(out);
        EXPECT_EQ(r.status_line, "HTTP/1.0 303 See Other");
        // A 303 makes the browser fetch the Location with GET, so reloading the page afterwards
        // does not repeat the POST.
        EXPECT_EQ(r.names(), (std::vector<std::string>{"Server", "Date", "Location"}));
        EXPECT_EQ(r.header("Location"), c.location);
        EXPECT_EQ(r.body, "");
    }
}

// The two silent sockets, one per address family, stay open until the test ends. A server that
// handled connections one after another would wait on them and never reach the requests that
// follow.
TEST_F(PanelTest, SilentClientDelaysNobody) {
    platform::Socket silent = platform::connect_tcp("127.0.0.1", server->port(), 5s);
    platform::Socket silent6 = platform::connect_tcp("::1", server->port(), 5s);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(raw("GET /api/printers HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 200 OK");
    // The limit covers all three requests together, and steady_clock is not moved by changes to
    // the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace kestrelink
