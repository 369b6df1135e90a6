#include "platform/elevation.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <chrono>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "support/process_watch.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/under_wine.h"
#include "support/wait_until.h"
#include "util/file_open.h"

namespace kestrelink::platform {
namespace {

using namespace std::chrono_literals;

// The elevated program is a stand-in tool, started by its full name, that records its arguments
// and ends as the test tells it.
class ElevationTest : public ::testing::Test {
protected:
    std::string elevated() {
        tools.answer("kl-elevated", {});
        return utf8_of(tools.tool_file("kl-elevated"));
    }

    test::TempDir tmp;
    test::ScopedEnv env;
    test::StandInTools tools{env, tmp / "bin"};
};

#ifdef _WIN32

// The shell's own answer, the one the shell gives every program that asks.
TEST_F(ElevationTest, AnAdministratorAsTheShellSeesIt) {
    EXPECT_EQ(elevation().is_admin(), IsUserAnAdmin() != FALSE);
}

// The full half of a split logon holds the rights, the limited half never does.
TEST_F(ElevationTest, TheTokenTypeAgreesWithTheRights) {
    const std::optional<uint32_t> type = elevation().token_elevation_type();
    ASSERT_TRUE(type.has_value());
    EXPECT_GE(*type, TOKEN_ELEVATION_DEFAULT);
    EXPECT_LE(*type, TOKEN_ELEVATION_LIMITED);
    if (*type == TOKEN_ELEVATION_FULL) {
        EXPECT_TRUE(elevation().is_admin());
    }
    if (*type == TOKEN_ELEVATION_LIMITED) {
        EXPECT_FALSE(elevation().is_admin());
    }
}

// Wine runs every program as an administrator whose token is the full half of a split logon;
// it shows no prompt and never splits a token, so the limited half and a declined prompt are
// left to the fakes.
TEST_F(ElevationTest, UnderWineEveryProgramIsAnElevatedAdministrator) {
    if (!test::under_wine()) GTEST_SKIP() << "not under Wine";
    EXPECT_TRUE(elevation().is_admin());
    EXPECT_EQ(elevation().token_elevation_type(), TOKEN_ELEVATION_FULL);
}

// The shell would look for a name without a folder in the current folder first: only a full
// name is started, even when the name is on PATH.
TEST_F(ElevationTest, ANameWithoutItsFolderIsNoStart) {
    elevated();
    for (const std::string exe : {"kl-elevated", "kl-elevated.exe", "bin\\kl-elevated.exe"}) {
        SCOPED_TRACE(exe);
        const ElevatedRun run = elevation().run_as_admin(exe, "\"x\"", 20s);
        EXPECT_FALSE(run.started);
        EXPECT_FALSE(run.code.has_value());
    }
    EXPECT_TRUE(tools.calls().empty());
}

#else

TEST_F(ElevationTest, AnAdministratorIsTheSuperUser) {
    EXPECT_EQ(elevation().is_admin(), ::geteuid() == 0);
}

// No logon here is split in two, so nothing is hidden from a window started with rights.
TEST_F(ElevationTest, TheTokenIsNeverSplit) {
    EXPECT_EQ(elevation().token_elevation_type(), TOKEN_ELEVATION_DEFAULT);
}

#endif

// The parameter text is split as the Windows C run time splits it: quotes, blanks, trailing
// backslashes and empty arguments arrive as they were, and the exit code comes back.
TEST_F(ElevationTest, ArgumentsArriveIntactAndTheCodeComesBack) {
    struct Case {
        std::vector<std::string> args;
        uint32_t code;
    } cases[] = {
        {{}, 0},
        {{"--add-printer", "C:\\Temp\\kl-job-1.json", "C:\\Temp\\kl-job-1.out.json"}, 0},
        {{"say \"hi\"", "two  words", "C:\\dir\\", "", "\\\\server\\share\\\""}, 1},
        {{"Принтер «Кухня»", "\t"}, 255},
#ifdef _WIN32
        // Windows exit codes are unsigned 32-bit; Linux has eight bits.
        {{"/SILENT", "/autoupdate=1"}, 0xFFFFFFFFu},
        {{"--start-service"}, 0xC0000005u},
#endif
    };
    const std::string exe = elevated();
    for (const Case& c : cases) {
        tools.forget_calls();
        tools.answer("kl-elevated", {.code = c.code});
        std::string parameters;
        for (const auto& a : c.args)
            parameters += (parameters.empty() ? "" : " ") + windows_quoted(a);
        SCOPED_TRACE(parameters);
        const ElevatedRun run = elevation().run_as_admin(exe, parameters, 20s);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.code, c.code);
        ASSERT_EQ(tools.calls().size(), 1u);
        EXPECT_EQ(tools.calls()[0].args, c.args);
    }
}

TEST_F(ElevationTest, AProgramThatCannotStartIsNoStart) {
    for (const std::string& exe : {utf8_of(tmp / "kl-no-such-program"), tmp.str(), std::string("kl-no-such-program")}) {
        SCOPED_TRACE(exe);
        const ElevatedRun run = elevation().run_as_admin(exe, "\"x\"", 20s);
        EXPECT_FALSE(run.started);
        EXPECT_FALSE(run.code.has_value());
    }
}

// When the wait runs out the child is left running and reads as still active; it ends on its
// own later.
TEST_F(ElevationTest, AShortLimitGivesStillActiveAndTheChildRunsOn) {
    const std::string exe = elevated();
    tools.answer("kl-elevated", {.code = 0, .hold = true});
    const ElevatedRun run = elevation().run_as_admin(exe, "\"--start-service\"", 300ms);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.code, kStillActive);
    ASSERT_TRUE(tools.wait_held(1));
    const pid_t pid = tools.calls()[0].pid;
    EXPECT_TRUE(test::running(pid));
    tools.release();
#ifdef _WIN32
    EXPECT_TRUE(test::wait_until([&] { return !test::running(pid); }, 10s));
#else
    // Collected, not left as a zombie: the process id is gone altogether.
    EXPECT_TRUE(test::wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s));
#endif
}

}  // namespace
}  // namespace kestrelink::platform
