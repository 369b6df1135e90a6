#include "platform/elevation.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "support/process_watch.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace kestrelink::platform {
namespace {

using namespace std::chrono_literals;

class ElevationTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::ScopedEnv env;
    test::StandInTools tools{env, tmp / "bin"};
};

TEST_F(ElevationTest, AnAdministratorIsTheSuperUser) {
    EXPECT_EQ(elevation().is_admin(), ::geteuid() == 0);
}

// No logon here is split in two, so nothing is hidden from a window started with rights.
TEST_F(ElevationTest, TheTokenIsNeverSplit) {
    EXPECT_EQ(elevation().token_elevation_type(), TOKEN_ELEVATION_DEFAULT);
}

// The parameter text is split as the Windows C run time splits it, and the program runs
// directly: quotes, blanks, trailing backslashes and empty arguments arrive as they were, and
// the exit code comes back.
TEST_F(ElevationTest, ArgumentsArriveIntactAndTheCodeComesBack) {
    struct Case {
        std::vector<std::string> args;
        uint32_t code;
    } cases[] = {
        {{}, 0},
        {{"--add-printer", "/tmp/kl-job-1.json", "/tmp/kl-job-1.out.json"}, 0},
        {{"say \"hi\"", "two  words", "C:\\dir\\", "", "\\\\server\\share\\\""}, 1},
        {{"Принтер «Кухня»", "\t"}, 255},
    };
    for (const Case& c : cases) {
        tools.forget_calls();
        tools.answer("kl-elevated", {.code = c.code});
        std::string parameters;
        for (const auto& a : c.args)
            parameters += (parameters.empty() ? "" : " ") + windows_quoted(a);
        SCOPED_TRACE(parameters);
        const ElevatedRun run = elevation().run_as_admin("kl-elevated", parameters, 20s);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.code, c.code);
        ASSERT_EQ(tools.calls().size(), 1u);
        EXPECT_EQ(tools.calls()[0].args, c.args);
    }
}

TEST_F(ElevationTest, AProgramThatCannotStartIsNoStart) {
    const ElevatedRun run = elevation().run_as_admin("kl-no-such-program", "\"x\"", 20s);
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.code.has_value());
}

// When the wait runs out the child is left running and reads as still active; it is collected
// once it ends.
TEST_F(ElevationTest, AShortLimitGivesStillActiveAndTheChildRunsOn) {
    tools.answer("kl-elevated", {.code = 0, .hold = true});
    const ElevatedRun run = elevation().run_as_admin("kl-elevated", "\"--start-service\"", 300ms);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.code, kStillActive);
    ASSERT_TRUE(tools.wait_held(1));
    const pid_t pid = tools.calls()[0].pid;
    EXPECT_TRUE(test::running(pid));
    tools.release();
    // Collected, not left as a zombie: the process id is gone altogether.
    EXPECT_TRUE(test::wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 10s));
}

}  // namespace
}  // namespace kestrelink::platform
