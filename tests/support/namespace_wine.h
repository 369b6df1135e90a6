#pragma once
// Programs of the Windows build run under Wine inside a network namespace of the test's own, for
// the Linux side of the Windows stage. Wine reads adapters and routes in the device processes
// that its wineserver starts, so a program sees the namespace's own tables only through a server
// started inside the namespace; one prefix has one server, so the namespace gets a prefix of its
// own: a private copy of the stage's prefix, whose server is ended with the object. The stage's
// X display is carried into the namespace (NamespaceDisplay), so that the windows of its programs
// show where the stage's screenshots look.
//
//   TEST(Thing, UnderWine) {
//       const auto wine = wine_setup();
//       if (!wine) GTEST_SKIP() << NO_WINE;
//       if (auto why = cannot_build_namespace()) GTEST_SKIP() << *why;
//       Namespace ns("thing");
//       ... the namespace's devices ...
//       const NamespaceWine inside(ns, *wine);
//       ASSERT_EQ(inside.failure(), "");
//       EXPECT_TRUE(inside.run_test("net_thing_test.exe", "Thing.Inside"));
//   }
//
// The object must go before its namespace.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/namespace_display.h"
#include "support/net_namespace.h"
#include "support/temp_dir.h"

namespace kestrelink::test {

struct WineSetup {
    std::filesystem::path wine64;  // Wine's loader; its wineserver lies beside it
    std::filesystem::path build;   // the Windows build folder with its programs
    std::filesystem::path prefix;  // the stage's prefix
};

// The Wine of the Windows stage: scripts/test-windows names its loader (KL_WINE64), the Windows
// build (KL_WINE_BUILD) and its prefix (WINEPREFIX). None anywhere else.
std::optional<WineSetup> wine_setup();

inline constexpr const char* NO_WINE =
    "runs in the Windows stage only (scripts/test-windows sets KL_WINE64, KL_WINE_BUILD and WINEPREFIX)";

// "/tmp/a b/c" -> "Z:\tmp\a b\c": the Linux file tree is drive Z: of every prefix.
std::string windows_path(const std::filesystem::path& linux_path);

class NamespaceWine {
public:
    // Copies the prefix and starts its wineserver inside `ns`; failure() tells what went wrong.
    NamespaceWine(const Namespace& ns, WineSetup setup);
    // Ends the server and with it every program of the copy, and waits until none is left in
    // the namespace.
    ~NamespaceWine();
    NamespaceWine(const NamespaceWine&) = delete;
    NamespaceWine& operator=(const NamespaceWine&) = delete;

    // Empty when the copy and its server are ready.
    const std::string& failure() const { return failure_; }

    // The copy's drive C:, where a program's default folders lie (C:\ProgramData ...).
    std::filesystem::path drive_c() const { return prefix_ / "drive_c"; }

    // The command and the environment to add that run `program` of the Windows build with `args`
    // under Wine inside the namespace, for a KestrelinkProcess or run_kestrelink.
    Namespace::Command command(const std::string& program, const std::vector<std::string>& args) const;

    // `test` ("Suite.Name") of the Windows test program `program` run inside the namespace, where
    // inside_namespace() holds for it; true only when that one test ran there and passed. What
    // the program printed goes to this process's standard output.
    bool run_test(const std::string& program, const std::string& test,
                  std::chrono::seconds limit = std::chrono::seconds(120)) const;

private:
    // What every Wine program of the copy is given, the server too.
    std::map<std::string, std::string> env() const;
    int wineserver(const std::string& option) const;

    const Namespace& ns_;
    const WineSetup setup_;
    const NamespaceDisplay display_;
    TempDir dir_;
    std::filesystem::path prefix_;
    std::string failure_;
    bool started_ = false;
};

}  // namespace kestrelink::test
