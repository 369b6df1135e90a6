// The window role of the real program on a private X server.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "platform/sockets.h"
#include "support/kestrelink_process.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"
#include "support/x11_windows.h"
#include "support/xvfb.h"
#include "util/json.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
constexpr const char* TITLE = "Kestrelink — сетевые принтеры и папки";

// "--find" scans this computer's networks for real 400 ms after the window opens: the windows
// run in a network namespace that holds the loopback alone, so no probe leaves the test.
TEST(WindowProcess, ShowsItsWindowWritesItsLogAndEndsWhenTheWindowCloses) {
    if (auto why = test::cannot_build_namespace()) GTEST_SKIP() << *why;
    test::Namespace ns("window");
    if (!ns.ok()) GTEST_SKIP() << "ip netns add failed";
    ASSERT_EQ(ns.ip({"link", "set", "lo", "up"}), 0);
    EXPECT_TRUE(ns.run_test_inside("WindowProcess.ShowsItsWindowInside"));
}

TEST(WindowProcess, ShowsItsWindowInside) {
    if (!test::inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    test::Xvfb xvfb;
    test::TempDir root;
    // The service's port takes connections and never answers them.
    platform::Listener silent(0, 8);
    test::write_file(root / "data" / "config.json", json_dump(Json{{"panel_port", silent.port()}}));
    const std::map<std::string, std::string> env = {
        {"KESTRELINK_DIR", (root / "data").string()},
        {"LOCALAPPDATA", (root / "local").string()},
        {"DISPLAY", xvfb.display()},
        {"PATH", (root / "no-tools").string()},  // no schtasks: the service counts as not installed
    };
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
