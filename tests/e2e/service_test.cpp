// The real executable as the service: start-up, a RAW job, the panel, discovery, a second
// instance, an interrupt, and the entry's other roles.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/entry.h"
#include "e2e/service_world.h"
#include "net/adapters.h"
#include "platform/sockets.h"
#include "platform/udp.h"
#include "service_world.h"
#include "support/free_port.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/kestrelink_process.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::count_of;
using test::discovery_answer;
using test::http_get;
using test::KestrelinkProcess;
using test::parse_reply;
using test::port_accepts;
using test::ServiceWorld;
using test::TempDir;

TEST(Service, StartsServesRawPanelAndDiscoveryThenStopsOnInterrupt) {
    ServiceWorld w;
    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return port_accepts(w.raw); }, 20s)) << w.log() << svc.err();

    std::string log = w.log();
    EXPECT_NE(log.find(" INFO Kestrelink 1.3.4 запущен. Панель: http://"), std::string::npos) << log;
    EXPECT_NE(log.find(":" + std::to_string(w.panel) + "/\r\n"), std::string::npos) << log;
    for (const auto& a : adapters())
        EXPECT_NE(log.find("Адаптер «" + a.name + "»"), std::string::npos) << log;

    // A job on the shared printer's RAW port lands in the spool folder byte for byte.
    std::string job = "%!PS\n" + std::string(100000, 'x') + "\x1b%-12345X";
    {
        auto c = platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(w.raw), 5s);
        c.send_all(job);
    }
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(w.spool / "documents" / "1.json"); })) << w.log();
    EXPECT_EQ(test::read_file(w.spool / "documents" / "1.prn"), job);
    Json meta = json_parse(test::read_file(w.spool / "documents" / "1.json"));
    EXPECT_EQ(meta["printer"], "Кухня");
    EXPECT_EQ(meta["document"], "RAW от 127.0.0.1");

    // The panel answers the status on loopback.
    std::string status = http_get(w.panel, "/api/status");
    EXPECT_EQ(status.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << status;
    EXPECT_NE(status.find("\"version\": \"1.3.4\""), std::string::npos);

    // A discovery probe is answered.
    const auto info = discovery_answer(w.udp);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ((*info)["panel"], w.panel);
    EXPECT_EQ((*info)["n"], 1);

    svc.signal(SIGINT);
    auto code = svc.wait(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_NE(w.log().find(" INFO Остановлен\r\n"), std::string::npos);
    EXPECT_NE(svc.out().find(" INFO Остановлен\n"), std::string::npos) << svc.out();
}

// A hand-edited config.json with values of the wrong types: the service starts on the defaults
// they stand for, serves, logs one warning per key however often the values are read, and leaves
// the file as the user wrote it. The default panel port comes from KESTRELINK_PANEL_PORT, so the
// test never binds the fixed 8100.
TEST(Service, StartsAndServesOnTheDefaultsOfSettingsOfTheWrongType) {
    ServiceWorld w;
    const Json hand = {{"panel_port", "восемь тысяч сто"},
                       {"lpd_port", w.lpd},
                       {"first_raw_port", w.raw},
                       {"allow_from", 5},
                       {"printers", Json::array({"Кухня"})}};
    test::write_file(w.data / "config.json", json_dump(hand, {2, true}));
    auto env = w.env();
    env["KESTRELINK_PANEL_PORT"] = std::to_string(w.panel);
    KestrelinkProcess svc(KL_BINARY, {"--service"}, env, w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return port_accepts(w.lpd); }, 20s)) << w.log() << svc.err();
    EXPECT_NE(w.log().find(":" + std::to_string(w.panel) + "/\r\n"), std::string::npos) << w.log();

    for (int i = 0; i < 2; ++i) {
        const std::string status = http_get(w.panel, "/api/status");
        ASSERT_EQ(status.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << status;
        const Json body = parse_reply(status).json();
        EXPECT_EQ(body["settings"]["panel_port"], w.panel);
        EXPECT_EQ(body["printers"][0]["cfg"], Json::object());
        EXPECT_EQ(http_get(w.panel, "/api/printers").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
        EXPECT_EQ(http_get(w.panel, "/").rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    }
    const auto info = discovery_answer(w.udp);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ((*info)["panel"], w.panel);
    // No printer has settings while the map is a list, so none is offered.
    EXPECT_FALSE(port_accepts(w.raw));

    const std::string log = w.log();
    for (const char* key : {"panel_port", "allow_from", "printers"}) {
        const std::string warning = std::string(" WARNING Настройка «") + key + "» в config.json не того типа — беру ";
        EXPECT_EQ(count_of(log, warning), 1u) << key << "\n" << log;
    }
    const Json file = json_parse(test::read_file(w.data / "config.json"));
    for (const auto& [key, value] : hand.items())
        EXPECT_EQ(file[key], value) << key;

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
}

// Printer entries a hand edit broke: a port that is no number, an entry that is no object. The
// service starts and serves every page; the printer with the broken port gets no listener, and
// the log names it once however often the listeners are checked.
TEST(Service, StartsAndServesWithBrokenPrinterEntries) {
    ServiceWorld w;
    const Json hand = {{"panel_port", w.panel},
                       {"lpd_port", w.lpd},
                       {"first_raw_port", w.raw},
                       {"printers",
                        {{"Кухня", {{"enabled", true}, {"port", "девять"}}},
                         {"Microsoft Print to PDF", "текст"},
                         {"Склад", {{"enabled", true}, {"port", Json::array({1, 2})}}}}}};
    test::write_file(w.data / "config.json", json_dump(hand, {2, true}));
    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return port_accepts(w.panel); }, 20s)) << w.log() << svc.err();
    for (const char* path : {"/api/status", "/api/printers", "/"}) {
        const std::string reply = http_get(w.panel, path);
        EXPECT_EQ(reply.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << path << "\n" << reply;
    }
    EXPECT_FALSE(port_accepts(w.raw));
    const std::string warning = " WARNING Принтер «Кухня»: порт «\"девять\"» в config.json не число — порт не открыт";
    EXPECT_EQ(count_of(w.log(), warning), 1u) << w.log();
    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0)) << w.log();
}

// No whole-process test asks a name server: whatever data folder a test starts the binary on,
// the support gives it a feed on the loopback first, or refuses to start it.
TEST(Support, EveryDataFolderGetsALoopbackFeed) {
    struct Case {
        std::string what;
        std::optional<std::string> file;  // config.json before the start; none: no file
        std::string feed;                 // update_feed the binary then reads; "": refused to start
        std::vector<std::string> keys;    // of config.json afterwards
    };
    const std::vector<std::string> only_feed = {"update_feed"};
    const std::vector<std::string> port_and_feed = {"lpd_port", "update_feed"};
    const Case cases[] = {
        {"no config.json", std::nullopt, test::LOOPBACK_FEED, only_feed},
        {"no feed", R"({"lpd_port": 616})", test::LOOPBACK_FEED, port_and_feed},
        {"empty feed", R"({"lpd_port": 616, "update_feed": ""})", test::LOOPBACK_FEED, port_and_feed},
        {"null feed", R"({"lpd_port": 616, "update_feed": null})", test::LOOPBACK_FEED, port_and_feed},
        {"a local test server", R"({"update_feed": "http://127.0.0.1:4321/feed"})", "http://127.0.0.1:4321/feed",
         only_feed},
        {"IPv6 loopback", R"({"update_feed": "http://[::1]:4321/"})", "http://[::1]:4321/", only_feed},
        {"the built-in feed", R"({"update_feed": "https://updates.kestrelink.example/kestrelink"})", "", {}},
        {"localhost by name", R"({"update_feed": "http://localhost:4321/"})", "", {}},
        {"a name that starts like loopback", R"({"update_feed": "http://127.0.0.1.example/"})", "", {}},
        {"another computer", R"({"update_feed": "http://192.0.2.1/"})", "", {}},
        {"a feed that is no text", R"({"update_feed": 5})", "", {}},
        {"unreadable config.json", "{", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const auto data = root / "data";
        if (c.file) test::write_file(data / "config.json", *c.file);
        const std::map<std::string, std::string> env = {{"KESTRELINK_DIR", data.string()},
                                                        {"KESTRELINK_SPOOL", (root / "spool").string()}};
        if (c.feed.empty()) {
            EXPECT_THROW(test::run_kestrelink(KL_BINARY, {"--list"}, env), std::logic_error);
            continue;
        }
        EXPECT_EQ(test::run_kestrelink(KL_BINARY, {"--list"}, env).code, 0);
        const Json cfg = json_parse(test::read_file(data / "config.json"));
        EXPECT_EQ(cfg["update_feed"], c.feed);
        std::vector<std::string> keys;
        for (const auto& [key, value] : cfg.items())
            keys.push_back(key);
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(Service, StandardOutputWithoutAReaderDoesNotEndTheService) {
    ServiceWorld w;
    // The console copy goes into a pipe whose reader ends at once.
    KestrelinkProcess svc("/bin/bash", {"-c", "exec \"$0\" --service > >(exit 0)", KL_BINARY}, w.env(), w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return port_accepts(w.raw); }, 20s)) << w.log() << svc.err();
    EXPECT_EQ(http_get(w.panel, "/api/status").rfind("HTTP/1.0 200 OK", 0), 0u);
    EXPECT_FALSE(svc.wait(0ms).has_value());
    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0));
    EXPECT_NE(w.log().find(" INFO Остановлен\r\n"), std::string::npos) << w.log();
}

TEST(Service, SecondInstanceOnTheSamePanelPortEndsWithOneAndOpensNothing) {
    ServiceWorld w;
    KestrelinkProcess first(KL_BINARY, {"--service"}, w.env(), w.root / "out1");
    ASSERT_TRUE(test::eventually([&] { return port_accepts(w.raw); }, 20s)) << w.log();

    // The second one gets its own RAW port, so a port it opened would show.
    ServiceWorld other;
    std::filesystem::copy_file(w.spool / "printers.json", other.spool / "printers.json",
                               std::filesystem::copy_options::overwrite_existing);
    test::write_file(
        other.data / "config.json",
        json_dump(Json{{"panel_port", w.panel}, {"lpd_port", other.lpd}, {"first_raw_port", other.raw}}, {2, true}));
    auto second = test::run_kestrelink(KL_BINARY, {"--service"}, other.env());
    EXPECT_EQ(second.code, 1);
    std::string log = other.log();
    EXPECT_NE(log.find(" ERROR Панель на порту " + std::to_string(w.panel) + " не открылась ("), std::string::npos)
        << log;
    EXPECT_NE(log.find("). Возможно, Kestrelink уже запущен.\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("слушает"), std::string::npos) << log;
    EXPECT_FALSE(port_accepts(other.raw));
    EXPECT_FALSE(port_accepts(other.lpd));

    EXPECT_EQ(http_get(w.panel, "/api/status").rfind("HTTP/1.0 200 OK", 0), 0u);
    EXPECT_FALSE(first.wait(0ms).has_value());
}

TEST(Entry, AnErrorEscapingARoleGoesToTheCrashLogWithCodeThree) {
    ServiceWorld w;
    std::string missing = (w.root / "нет такого файла.txt").string();
    auto r = test::run_kestrelink(KL_BINARY, {"--apply-setup", missing}, w.env());
    EXPECT_EQ(r.code, 3);
    std::string crash = test::read_file(w.data / "crash.log");
    EXPECT_EQ(crash.rfind("\r\n", 0), 0u);
    EXPECT_NE(crash.find(" ['" + std::string(KL_BINARY) + "', '--apply-setup', '" + missing + "']\r\n"),
              std::string::npos)
        << crash;
    EXPECT_NE(crash.find("OsError: "), std::string::npos) << crash;
}

TEST(Entry, CrashLogEntryDoublesBackslashesAndKeepsEachOfItsLinesOne) {
    TempDir dir;
    test::ScopedEnv env;
    env.set("KESTRELINK_DIR", dir.str());
    _crash_log({"C:\\Program Files\\Kestrelink\\kestrelink.exe", "--service"},
               std::make_exception_ptr(RuntimeError("PowerShell: первая\nвторая\r\nтретья")));
    std::string crash = test::read_file(dir / "crash.log");
    EXPECT_EQ(crash.rfind("\r\n", 0), 0u);
    EXPECT_EQ(crash.substr(21),
              " ['C:\\\\Program Files\\\\Kestrelink\\\\kestrelink.exe', '--service']\r\n"
              "RuntimeError: PowerShell: первая\\nвторая\\r\\nтретья\r\n")
        << crash;
}

// True when every LF of `bytes` follows a CR and no CR doubles one.
::testing::AssertionResult crlf_only(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n') continue;
        if (i == 0 || bytes[i - 1] != '\r')
            return ::testing::AssertionFailure() << "bare LF at " << i << " in " << ::testing::PrintToString(bytes);
        if (i >= 2 && bytes[i - 2] == '\r')
            return ::testing::AssertionFailure() << "CR CR LF at " << i << " in " << ::testing::PrintToString(bytes);
    }
    return ::testing::AssertionSuccess();
}

// An argument or an error text holding line breaks, terminal controls or bytes that are no
// UTF-8 leaves them escaped on the entry's own lines: time and command line, then the error.
TEST(Entry, CrashLogKeepsLineBreaksOfArgumentsAndMessagesInTheirLines) {
    struct Case {
        std::vector<std::string> argv;
        std::string message;
        std::string expected;  // the entry after its time
    };
    const Case cases[] = {
        {{"k.exe", "--apply-setup", "a\nb"},
         "нет файла a\nb",
         " ['k.exe', '--apply-setup', 'a\\nb']\r\nOsError: нет файла a\\nb\r\n"},
        {{"k.exe", "a\r\nb"}, "x\r\ny", " ['k.exe', 'a\\r\\nb']\r\nOsError: x\\r\\ny\r\n"},
        {{"k.exe", "\n"}, "\n\n", " ['k.exe', '\\n']\r\nOsError: \\n\\n\r\n"},
        {{"k.exe", "a\r"}, "конец\r", " ['k.exe', 'a\\r']\r\nOsError: конец\\r\r\n"},
        {{"k.exe", "\x1b[2J\v\f"},
         "\xc2\x85\xe2\x80\xa8\xff\x1c",
         " ['k.exe', '\\x1b[2J\\x0b\\x0c']\r\nOsError: \\x85\\u2028\\xff\\x1c\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::ScopedEnv env;
        env.set("KESTRELINK_DIR", dir.str());
        _crash_log(c.argv, std::make_exception_ptr(OsError(2, c.message)));
        const std::string crash = test::read_file(dir / "crash.log");
        EXPECT_TRUE(crlf_only(crash));
        EXPECT_EQ(crash.substr(21), c.expected);
        EXPECT_EQ(count_of(crash, "\r\n"), 3u) << crash;
    }

    // The whole process: an argument with line breaks of both kinds, quoted again in the error.
    ServiceWorld w;
    const std::string missing = (w.root / "нет\nтакого\r\nфайла").string();
    auto r = test::run_kestrelink(KL_BINARY, {"--apply-setup", missing}, w.env());
    EXPECT_EQ(r.code, 3);
    const std::string crash = test::read_file(w.data / "crash.log");
    EXPECT_TRUE(crlf_only(crash));
    EXPECT_NE(crash.find("нет\\nтакого\\r\\nфайла']\r\nOsError: "), std::string::npos) << crash;
}

TEST(Entry, AnInterruptWhileARoleRunsGoesToTheCrashLogWithCodeThree) {
    ServiceWorld w;
    // A PowerShell stand-in that keeps the role busy (and ends by itself: it is not our child
    // to reap once the role is gone).
    auto tools = w.root / "tools";
    test::write_stand_in(tools, "powershell", "#!/bin/sh\ntouch '" + (w.root / "started").string() + "'\nsleep 5\n");
    auto env = w.env();
    env["PATH"] = tools.string() + ":/usr/bin:/bin";
    KestrelinkProcess p(KL_BINARY, {"--uninstall-service"}, env, w.root / "out");
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(w.root / "started"); })) << p.err();
    p.signal(SIGINT);
    auto code = p.wait(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3);
    std::string crash = test::read_file(w.data / "crash.log");
    EXPECT_NE(
        crash.find(" ['" + std::string(KL_BINARY) + "', '--uninstall-service']\r\nInterrupt: работа прервана\r\n"),
        std::string::npos)
        << crash;
}

TEST(Entry, AnUnwritableDataFolderPutsTheCrashLogUnderLocalAppData) {
    ServiceWorld w;
    test::write_file(w.root / "file", "x");
    auto env = w.env();
    env["KESTRELINK_DIR"] = (w.root / "file" / "data").string();  // below a file: never a folder
    auto r = test::run_kestrelink(KL_BINARY, {"--apply-setup", "x.txt"}, env);
    EXPECT_EQ(r.code, 3);
    std::string crash = test::read_file(w.root / "local" / "Kestrelink" / "crash.log");
    EXPECT_NE(crash.find("'--apply-setup', 'x.txt']"), std::string::npos) << crash;
}

TEST(Entry, OptionSpellingAndRequiredArguments) {
    ServiceWorld w;
    auto env = w.env();
    // No display: the window cannot open, so each row that opens it ends as an escaping error.
    env["DISPLAY"] = "";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out_has;  // on standard output
        std::string err_has;  // on standard error
    };
    const Case cases[] = {
        // Only the exact option lists the printers; further words are ignored.
        {{"--list", "и", "ещё"}, 0, "Кухня", ""},
        // Any other spelling, a missing path or a lone path opens the window, which finds no
        // display here: the toolkit's error, code 3.
        {{"--LIST"}, 3, "", "Ошибка: TclError: "},
        {{"--help"}, 3, "", "Ошибка: TclError: "},
        {{}, 3, "", "Ошибка: TclError: "},
        {{"--apply-setup"}, 3, "", "Ошибка: TclError: "},
        {{"--add-printer", "in.json"}, 3, "", "Ошибка: TclError: "},
        {{"--remove-printer", "in.json"}, 3, "", "Ошибка: TclError: "},
        {{"--find"}, 3, "", "Ошибка: TclError: "},
        {{"--log"}, 3, "", "Ошибка: TclError: "},
        {{"--settings"}, 3, "", "Ошибка: TclError: "},
        {{"--folders"}, 3, "", "Ошибка: TclError: "},
    };
    size_t crashes = 0;
    for (const auto& c : cases) {
        auto r = test::run_kestrelink(KL_BINARY, c.args, env);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.code, c.code) << what << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << what << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << what << r.err;
        if (c.code != 3) continue;
        // Each window row left its entry: the command line, then the toolkit's error.
        const std::string crash = test::read_file(w.data / "crash.log");
        std::string line = "['" + std::string(KL_BINARY) + "'";
        for (const auto& a : c.args)
            line += ", '" + a + "'";
        EXPECT_NE(crash.find(line + "]\r\nTclError: "), std::string::npos) << what << crash;
        ++crashes;
        size_t entries = 0;
        for (size_t at = crash.find("TclError: "); at != std::string::npos; at = crash.find("TclError: ", at + 1))
            ++entries;
        EXPECT_EQ(entries, crashes) << what;
    }
    // The window sets up its log before it looks for the display.
    EXPECT_TRUE(std::filesystem::exists(w.root / "local" / "Kestrelink" / "client.log"));
}

TEST(Entry, ServiceControlWithoutTheWindowsToolsFailsClearlyAndAtOnce) {
    ServiceWorld w;
    auto env = w.env();
    env["PATH"] = (w.root / "no-tools").string();
    for (const std::string option : {"--install-service", "--uninstall-service", "--start-service"}) {
        auto start = std::chrono::steady_clock::now();
        auto r = test::run_kestrelink(KL_BINARY, {option}, env);
        EXPECT_EQ(r.code, 3) << option;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << option;
        EXPECT_NE(r.err.find("Ошибка: OsError: "), std::string::npos) << option << r.err;
        EXPECT_TRUE(r.err.find("powershell") != std::string::npos || r.err.find("schtasks") != std::string::npos)
            << option << r.err;
    }
}

TEST(Demo, RunsAndTakesAJobAsItSays) {
    TempDir root;
    int panel = 0, raw = 0;
    std::filesystem::path demo_dir;
    std::unique_ptr<KestrelinkProcess> demo;
    // Free ports are free when asked for; another test may take one before the demo binds it,
    // and the demo then ends as a second instance would: such a start is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        panel = test::free_port();
        raw = test::free_port();
        const int lpd = test::free_port(), udp = test::free_udp_port();
        demo_dir = root / ("demo" + std::to_string(attempt));
        const std::string dir = demo_dir.string();
        std::map<std::string, std::string> env = {
            {"KL_DEMO_BIN", KL_BINARY},
            {"KL_DEMO_DIR", dir},
            {"KL_DEMO_PANEL_PORT", std::to_string(panel)},
            {"KL_DEMO_RAW_PORT", std::to_string(raw)},
            {"KL_DEMO_LPD_PORT", std::to_string(lpd)},
            {"KL_DEMO_DISCOVERY_PORT", std::to_string(udp)},
            {"KL_DEMO_WINDOW", "0"},  // a test run from a desktop opens no window on it
        };
        demo = std::make_unique<KestrelinkProcess>(
            "/bin/bash", std::vector<std::string>{std::string(KL_SOURCE_DIR) + "/scripts/demo"}, env,
            root / ("out" + std::to_string(attempt)));
        if (test::eventually(
                [&] {
                    return port_accepts(raw) || demo->err().find("Address already in use") != std::string::npos ||
                           demo->out().find("Address already in use") != std::string::npos;
                },
                60s) &&
            port_accepts(raw))
            break;
    }
    ASSERT_TRUE(port_accepts(raw)) << demo->out() << demo->err();

    // Send a job exactly the way the demo tells the user to.
    std::string out = demo->out();
    auto at = out.find("nc -q1 ");
    ASSERT_NE(at, std::string::npos) << out;
    std::string command = out.substr(at, out.find('\n', at) - at);
    ASSERT_EQ(command, "nc -q1 127.0.0.1 " + std::to_string(raw) + " < файл");
    test::write_file(root / "файл", "демо-задание\f");
    std::string shell = "cd '" + root.str() + "' && " + command;
    ASSERT_EQ(std::system(shell.c_str()), 0) << shell;
    auto doc = demo_dir / "spool" / "documents" / "1.prn";
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(doc.parent_path() / "1.json"); }));
    EXPECT_EQ(test::read_file(doc), "демо-задание\f");
    EXPECT_NE(out.find("http://127.0.0.1:" + std::to_string(panel) + "/"), std::string::npos);
    // Its update feed is on the loopback: the demo asks no name server either.
    EXPECT_EQ(json_parse(test::read_file(demo_dir / "data" / "config.json"))["update_feed"], test::LOOPBACK_FEED);
}

TEST(Entry, ApplySetupWritesTheServiceLog) {
    ServiceWorld w;
    test::write_file(w.root / "choices.txt", "\xEF\xBB\xBFshare=Кухня\r\nknown=Кухня\r\nauto_update=1\r\n");
    auto r = test::run_kestrelink(KL_BINARY, {"--apply-setup", (w.root / "choices.txt").string()}, w.env());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(w.log().find(" INFO Установщик: сетевые принтеры — Кухня\r\n"), std::string::npos) << w.log();
    Json cfg = json_parse(test::read_file(w.data / "config.json"));
    EXPECT_EQ(cfg["printers"]["Кухня"]["enabled"], true);
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eService, "whole-process: the program as a child process (support/kestrelink_process)")
#endif
