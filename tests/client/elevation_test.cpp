#include "client/elevation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "fakes/fake_elevation.h"
#include "fakes/fake_processes.h"
#include "platform/processes.h"
#include "support/process_watch.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::FakeElevation;
using test::FakeProcesses;

// Every way a start through the prompt can end, as the caller sees it.
TEST(RunElevated, EveryEndOfAPromptedStart) {
    struct Case {
        const char* what;
        FakeElevation::Answer answer;
        int64_t code;
    } cases[] = {
        {"declined", FakeElevation::declines(), -1},
        {"success", FakeElevation::exits(0), 0},
        {"failure", FakeElevation::exits(1), 1},
        {"the largest code", FakeElevation::exits(0xFFFFFFFF), 4294967295},
        {"still running at the time-out", FakeElevation::times_out(), 259},
        {"the code could not be read", FakeElevation::loses_the_code(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcesses processes;
        FakeElevation elevation;
        elevation.answer = c.answer;
        EXPECT_EQ(run_elevated("C:\\Program Files\\Kestrelink\\kestrelink.exe", {"--start-service"}), c.code);
        ASSERT_EQ(elevation.calls().size(), 1u);
        EXPECT_EQ(elevation.calls()[0].exe, "C:\\Program Files\\Kestrelink\\kestrelink.exe");
        EXPECT_EQ(elevation.calls()[0].parameters, "\"--start-service\"");
        EXPECT_EQ(elevation.calls()[0].timeout, 900000ms);
        EXPECT_TRUE(processes.calls().empty());  // nothing ran past the prompt
    }
}

// An administrator gets no prompt: the program runs as a direct child, its streams not
// captured and without a time limit, and its code comes back.
TEST(RunElevated, AnAdministratorRunsTheProgramDirectly) {
    FakeProcesses processes;
    processes.answer = [](const FakeProcesses::Call&) { return platform::RunResult{0xFFFFFFFF, "", ""}; };
    FakeElevation elevation;
    elevation.admin = true;
    EXPECT_EQ(run_elevated("/opt/kestrelink", {"--add-printer", "a b.json", "c\\"}, 10), 4294967295);
    EXPECT_TRUE(elevation.calls().empty());
    const auto calls = processes.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.argv, (std::vector<std::string>{"/opt/kestrelink", "--add-printer", "a b.json", "c\\"}));
    EXPECT_FALSE(call.detached);
    EXPECT_FALSE(call.options.capture);
    EXPECT_FALSE(call.options.timeout.has_value());

    processes.answer = [](const FakeProcesses::Call& c) -> platform::RunResult { throw os_error(2, c.argv[0]); };
    EXPECT_THROW(run_elevated("/opt/kestrelink", {}), OsError);
}

// The real child of an administrator: it takes longer than the limit, which is not used, and
// its own code comes back.
TEST(RunElevated, AnAdministratorWaitsAsLongAsTheChildTakes) {
    test::TempDir tmp;
    test::ScopedEnv env;
    test::StandInTools tools(env, tmp / "bin");
    tools.answer("kl-slow", {.code = 3, .hold = true});
    FakeElevation elevation;
    elevation.admin = true;
    auto run =
        std::async(std::launch::async, [&] { return run_elevated(utf8_of(tools.tool_file("kl-slow")), {}, 50); });
    ASSERT_TRUE(tools.wait_held(1));
    // Ten times the limit: still waiting.
    EXPECT_EQ(run.wait_for(500ms), std::future_status::timeout);
    tools.release();
    EXPECT_EQ(run.get(), 3);
}

// The Windows C run time gives every argument back as it was, trailing backslashes and quotes
// included; without such backslashes each is the argument in quotes, its quotes escaped.
TEST(ElevationParameters, EveryArgumentArrivesIntact) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"--add-printer", "C:\\Temp\\kl-job-1.json", "C:\\Temp\\kl-job-1.out.json"},
         "\"--add-printer\" \"C:\\Temp\\kl-job-1.json\" \"C:\\Temp\\kl-job-1.out.json\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"two  words", ""}, "\"two  words\" \"\""},
        {{"C:\\dir\\"}, "\"C:\\dir\\\\\""},
        {{"a\\\"b"}, "\"a\\\\\\\"b\""},
        {{"/SILENT", "/autoupdate=1"}, "\"/SILENT\" \"/autoupdate=1\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elevation_parameters(c.args), c.text);
        EXPECT_EQ(platform::windows_argv(c.text), c.args) << c.text;
    }
}

TEST(PrintTest, StartsTheTestPageDetachedWithTheStreamsInherited) {
    FakeProcesses processes;
    print_test("Склад (KASSA-1)");
    const auto calls = processes.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.argv,
              (std::vector<std::string>{"rundll32", "printui.dll,PrintUIEntry", "/k", "/n", "Склад (KASSA-1)"}));
    EXPECT_TRUE(call.detached);
    EXPECT_TRUE(call.detach.inherit_streams);

    processes.answer = [](const FakeProcesses::Call&) -> platform::RunResult { throw os_error(2, "rundll32"); };
    EXPECT_THROW(print_test("Склад"), OsError);
}

// The call returns while rundll32 still runs; the printer name is one argument whatever it holds.
TEST(PrintTest, ReturnsWhileTheTestPageStillRuns) {
    test::TempDir tmp;
    test::ScopedEnv env;
    test::StandInTools tools(env, tmp / "bin");
    tools.answer("rundll32", {.code = 1, .hold = true});
    const std::string title = "Кухня \"HP\" 2, этаж\\";
    print_test(title);
    ASSERT_TRUE(tools.wait_held(1));
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"printui.dll,PrintUIEntry", "/k", "/n", title}));
    EXPECT_TRUE(test::running(calls[0].pid, calls[0].started));
    tools.release();
    EXPECT_TRUE(test::wait_until([&] { return !test::running(calls[0].pid, calls[0].started); }));
}

}  // namespace
}  // namespace kestrelink
