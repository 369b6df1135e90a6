// The window role of the real program on a private X server.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "gui/find_view.h"
#include "platform/sockets.h"
#include "support/free_port.h"
#include "support/http_test_server.h"
#include "support/kestrelink_process.h"
#include "support/net_namespace.h"
#include "support/process_usage.h"
#include "support/temp_dir.h"
#include "support/x11_windows.h"
#include "support/xvfb.h"
#include "util/json.h"
#include "window_driver.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
constexpr const char* TITLE = "Kestrelink — сетевые принтеры и папки";

// A window's data and settings under `root`, on the private X server.
std::map<std::string, std::string> window_env(const test::TempDir& root, const test::Xvfb& xvfb) {
    return {
        {"KESTRELINK_DIR", (root / "data").string()},
        {"LOCALAPPDATA", (root / "local").string()},
        {"DISPLAY", xvfb.display()},
        {"PATH", (root / "no-tools").string()},  // no schtasks: the service counts as not installed
    };
}

// "--find" scans this computer's networks for real 400 ms after the window opens: the windows
// run in a network namespace that holds the loopback alone, so no probe leaves the test.
TEST(WindowProcess, ShowsItsWindowWritesItsLogAndEndsWhenTheWindowCloses) {
    const test::InsideRun run = test::run_inside_loopback_namespace("window", "WindowProcess.ShowsItsWindowInside");
    if (run.skip) GTEST_SKIP() << *run.skip;
    EXPECT_TRUE(run.passed) << run.failure;
}

TEST(WindowProcess, ShowsItsWindowInside) {
    if (!test::inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    test::Xvfb xvfb;
    test::TempDir root;
    // The service's port takes connections and never answers them.
    platform::Listener silent(0, 8);
    test::write_file(root / "data" / "config.json", json_dump(Json{{"panel_port", silent.port()}}));
    const std::map<std::string, std::string> env = window_env(root, xvfb);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--find"}}) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        test::KestrelinkProcess window(KL_BINARY, args, env, root / "out");
        ASSERT_TRUE(test::eventually([] { return test::find_window(TITLE) != 0; }, 30s)) << window.err();
        EXPECT_TRUE(std::filesystem::exists(root / "local" / "Kestrelink" / "client.log"));
        test::save_screenshot(args.empty() ? "window_process" : "window_process_find");
        ASSERT_TRUE(test::send_delete_window(TITLE));
        const auto code = window.wait(20s);
        ASSERT_TRUE(code.has_value()) << "the window's process still runs";
        EXPECT_EQ(*code, 0) << window.err();
        EXPECT_EQ(window.err(), "");
        EXPECT_FALSE(std::filesystem::exists(root / "data" / "crash.log"));
    }
}

// Another computer lists three thousand printers: the window draws a part of them, a few cards
// at a time, says how many it left out, and answers the whole time. In a namespace of its own,
// where that computer is 127.0.0.2 with the panel port 8100.
TEST(WindowProcess, AComputerWithThousandsOfPrintersLeavesTheWindowAnswering) {
    const test::InsideRun run =
        test::run_inside_loopback_namespace("window-long", "WindowProcess.ThousandsOfPrintersInside");
    if (run.skip) GTEST_SKIP() << *run.skip;
    EXPECT_TRUE(run.passed) << run.failure;
}

TEST(WindowProcess, ThousandsOfPrintersInside) {
    if (!test::inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    test::Xvfb xvfb;
    test::TempDir root;
    Json printers = Json::array();
    for (int i = 0; i < 3000; ++i)
        printers.push_back({{"name", "Принтер " + std::to_string(i)}, {"port", 9100 + i}, {"driver", "Generic"}});
    const std::string listing = json_dump(Json{{"host", "MANY"},
                                               {"host_id", std::string(32, 'm')},
                                               {"version", "1.3.4"},
                                               {"printers", printers},
                                               {"folders", Json::array()}});
    std::cout << "the list: " << listing.size() << " bytes\n";
    test::HttpTestServer other("127.0.0.2", 8100);
    other.set("/api/printers", {.body = listing});
    // The window's own service is nowhere.
    test::write_file(root / "data" / "config.json",
                     json_dump(Json{{"panel_port", test::free_port()}, {"auto_update", false}}));
    test::write_file(root / "local" / "Kestrelink" / "окно.json", json_dump(Json{{"scan_extra", "127.0.0.2"}}));
    const std::map<std::string, std::string> env = window_env(root, xvfb);
    test::KestrelinkProcess window(KL_BINARY, {"--find"}, env, root / "out");
    test::WindowDriver w;
    ASSERT_TRUE(w.attach(30s)) << window.err();
    // From the moment the window is built and its scan runs.
    ASSERT_TRUE(w.until([&] { return !w.with_text(".", "Опрашиваю").empty(); }, 30s)) << window.err();

    const std::string left_out = "Показана часть списка. Не показано принтеров: 2950, папок: 0, компьютеров: 0";
    auto slowest = 0ms, busiest = 0ms;
    uint64_t peak = 0;
    size_t cards = 0, cards_at_slowest = 0, cards_at_busiest = 0;
    std::vector<std::string> lines;
    const auto drawn = [&] {
        // One round trip through the window's event loop, the whole time the list fills in. What
        // decides is the processor time the window spent before it answered: a window busy
        // drawing uses it all, while on a busy machine the wall-clock time also holds the waits
        // for a core (seen: 1.3 s before anything was drawn beside sixteen busy loops).
        const auto start = std::chrono::steady_clock::now();
        const auto used_before = test::processor_time(window.pid());
        w.eval({"winfo", "exists", "."});
        const auto used = test::processor_time(window.pid()) - used_before;
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (took > slowest) {
            slowest = took;
            cards_at_slowest = cards;
        }
        if (used > busiest) {
            busiest = used;
            cards_at_busiest = cards;
        }
        peak = std::max(peak, test::peak_resident(window.pid()));
        lines = w.with_text(".", left_out);
        cards = w.with_text(".", "Копировать адрес").size();
        return lines.size() == 1 && cards == gui::MAX_CARDS_PER_COMPUTER;
    };
    EXPECT_TRUE(w.until(drawn, 90s)) << cards << " cards\n" << window.err();
    // And a little after, should anything still be drawn.
    for (int i = 0; i < 10; ++i)
        drawn();
    EXPECT_EQ(cards, gui::MAX_CARDS_PER_COMPUTER);
    EXPECT_LT(busiest, 1s) << "with " << cards_at_busiest << " cards drawn";
    std::cout << "slowest round trip: " << slowest.count() << " ms (" << cards_at_slowest
              << " cards drawn), most processor time in one: " << busiest.count() << " ms (" << cards_at_busiest
              << " cards drawn), peak resident memory: " << peak / (1024 * 1024) << " MiB\n";
    EXPECT_LT(peak, uint64_t{1024} << 20);
    test::save_screenshot("window_process_thousands_of_printers");
    ASSERT_TRUE(test::send_delete_window(TITLE));
    EXPECT_TRUE(window.wait(20s).has_value());
}

TEST(WindowProcess, AnInterruptWhileTheWindowIsOpenEndsItWithACrashEntry) {
    test::Xvfb xvfb;
    test::TempDir root;
    const std::map<std::string, std::string> env = {
        {"KESTRELINK_DIR", (root / "data").string()},
        {"LOCALAPPDATA", (root / "local").string()},
        {"DISPLAY", xvfb.display()},
    };
    test::KestrelinkProcess window(KL_BINARY, {"--log"}, env, root / "out");
    ASSERT_TRUE(test::eventually([] { return test::find_window(TITLE) != 0; }, 30s)) << window.err();
    window.signal(SIGTERM);
    const auto code = window.wait(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 3);
    const std::string crash = test::read_file(root / "data" / "crash.log");
    EXPECT_NE(crash.find("', '--log']\r\nInterrupt: работа прервана\r\n"), std::string::npos) << crash;
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eWindow, "whole-process, and the window (the Windows window: tests/wine)")
#endif
