#include "platform/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/process_watch.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/errors.h"

namespace kestrelink::platform {
namespace {

using namespace std::chrono_literals;
using test::running;

RunResult sh(const std::string& script, RunOptions options = {}) {
    return processes().run({"sh", "-c", script}, options);
}

TEST(Run, CapturesBothStreamsAndTheExitCode) {
    RunResult r = sh("printf 'out\\0x'; printf 'err' >&2; exit 3");
    EXPECT_EQ(r.out, std::string("out\0x", 5));
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(r.exit_code, 3u);
    EXPECT_EQ(sh("exit 255").exit_code, 255u);
}

TEST(Run, StandardInputIsTheNullDevice) {
    RunResult r = sh("cat; echo end");
    EXPECT_EQ(r.out, "end\n");
}

// On request the child reads this process's own standard input (here a pipe put in its place).
TEST(Run, StandardInputCanBeInherited) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "ввод родителя";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    const int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    RunOptions inherit;
    inherit.inherit_stdin = true;
    const RunResult plain = sh("cat; echo end");
    const RunResult inherited = sh("cat; echo end", inherit);
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(plain.out, "end\n");
    EXPECT_EQ(inherited.out, text + "end\n");
}

TEST(Run, ArgumentsArriveUnchanged) {
    std::vector<std::string> args = {"printf", "%s|",           "два слова",     "\"кавычки\" и 'апостроф'",
                                     "",       "$HOME `x` ; *", "back\\slash\\", "tab\there"};
    RunResult r = processes().run(args);
    std::string want;
    for (size_t i = 2; i < args.size(); ++i)
        want += args[i] + "|";
    EXPECT_EQ(r.out, want);
}

TEST(Run, ExtraVariablesReachTheChildButNotItsArguments) {
    test::ScopedEnv env;
    env.set("KL_TEST_KEPT", "kept");
    env.set("KL_TEST_REPLACED", "old");
    RunOptions o;
    o.env = {{"KL_FOLDER_PW", "s3cr=t пароль"}, {"KL_TEST_REPLACED", "new"}};
    RunResult r = sh("echo \"$KL_FOLDER_PW|$KL_TEST_KEPT|$KL_TEST_REPLACED|$#|$*\"", o);
    EXPECT_EQ(r.out, "s3cr=t пароль|kept|new|0|\n");
    EXPECT_EQ(sh("env | grep -c '^KL_TEST_REPLACED='", o).out, "1\n");
}

TEST(Run, LargeOutputOnBothStreamsDoesNotHang) {
    RunOptions o;
    o.timeout = 30s;
    RunResult r = sh("head -c 1048576 /dev/zero | tr '\\0' a & head -c 1048576 /dev/zero | tr '\\0' b >&2; wait", o);
    EXPECT_EQ(r.out, std::string(1048576, 'a'));
    EXPECT_EQ(r.err, std::string(1048576, 'b'));
}

TEST(Run, TimeOutKillsTheChildAndItsGroup) {
    test::TempDir dir;
    auto pidfile = dir / "pids";
    // Long enough for the shell to start and note both ids on a busy machine; far below the 30 s
    // the group would run if it were not killed.
    RunOptions o;
    o.timeout = 2s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(sh("sleep 30 & echo $! > " + pidfile.string() + "; echo $$ >> " + pidfile.string() + "; wait", o),
                 TimeoutError);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 20s);
    std::string pids = test::read_file(pidfile);
    size_t nl = pids.find('\n');
    pid_t sleeper = std::stoi(pids.substr(0, nl));
    pid_t shell = std::stoi(pids.substr(nl + 1));
    EXPECT_NE(kill(shell, 0), 0);  // reaped: gone altogether
    // The grandchild got the same signal.
    EXPECT_TRUE(test::wait_until([&] { return !running(sleeper); }));
}

TEST(Run, TimeOutIsNominalAndScaledByTheClock) {
    TestClock fast(0.005);
    set_clock(&fast);
    RunOptions o;
    o.timeout = 100s;
    auto start = std::chrono::steady_clock::now();
    try {
        sh("sleep 30", o);
        ADD_FAILURE();
    } catch (const TimeoutError& e) {
        EXPECT_EQ(std::string(e.what()), "«sh» не завершился за 100 с");
    }
    set_clock(nullptr);
    // Unscaled, the run would last the 30 s of the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST(Run, MissingProgramIsAnOsError) {
    for (std::string program : {"kl-no-such-program", "/nonexistent/kl-tool"}) {
        try {
            processes().run({program});
            ADD_FAILURE() << program;
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, ENOENT);
            EXPECT_NE(std::string(e.what()).find(program), std::string::npos);
        }
    }
    test::TempDir dir;
    test::write_file(dir / "not-exec", "#!/bin/sh\n");
    EXPECT_THROW(processes().run({(dir / "not-exec").string()}), OsError);
}

TEST(Run, ProgramsAreFoundOnPath) {
    test::TempDir dir;
    test::write_stand_in(dir.path(), "schtasks", "#!/bin/sh\necho stand-in \"$@\"\n");
    test::ScopedEnv env;
    test::put_first_on_path(env, dir.path());
    EXPECT_EQ(processes().run({"schtasks", "/Query"}).out, "stand-in /Query\n");
}

// The shared stand-ins record what reached the tool: its arguments, and the variables a test
// names, extra ones and inherited ones alike.
TEST(Run, StandInToolsRecordArgumentsAndNamedVariables) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.set("KL_TEST_KEPT", "kept");
    env.unset("KL_TEST_UNSET");
    test::StandInTools tools(env, dir / "bin");
    tools.answer("pnputil", {.out = "ok", .code = 2});
    tools.record_env({"KL_FOLDER_PW", "KL_TEST_KEPT", "KL_TEST_UNSET"});
    RunOptions o;
    o.env = {{"KL_FOLDER_PW", "s3cr=t пароль\nвторая строка"}};
    RunResult r = processes().run({"pnputil", "/add-driver", "C:\\Драйверы\\x.inf", ""}, o);
    EXPECT_EQ(r.out, "ok");
    EXPECT_EQ(r.exit_code, 2u);
    auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].tool, "pnputil");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"/add-driver", "C:\\Драйверы\\x.inf", ""}));
    EXPECT_EQ(calls[0].env, (std::map<std::string, std::string>{{"KL_FOLDER_PW", "s3cr=t пароль\nвторая строка"},
                                                                {"KL_TEST_KEPT", "kept"}}));
}

TEST(StartDetached, RunsWithoutWaiting) {
    test::TempDir dir;
    auto marker = dir / "done";
    auto start = std::chrono::steady_clock::now();
    processes().start_detached({"sh", "-c", "sleep 0.3; echo ok > " + marker.string()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    for (int i = 0; i < 300 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(test::read_file(marker), "ok\n");
    EXPECT_THROW(processes().start_detached({"kl-no-such-program"}), OsError);
}

// Where a detached child's standard streams lead: the null device, or on request this process's
// (its standard input a pipe put in its place, so it is surely no null device).
TEST(StartDetached, StreamsAreTheNullDeviceOrInherited) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    auto ours = [](int fd) { return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); };
    const std::string inherited = ours(0) + "\n" + ours(1) + "\n" + ours(2) + "\n";
    for (bool inherit : {false, true}) {
        SCOPED_TRACE(inherit);
        test::TempDir dir;
        const auto marker = dir / "streams";
        processes().start_detached(
            {"sh", "-c",
             "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2); "
             "printf '%s\\n' \"$a\" \"$b\" \"$c\" > \"$0.part\"; mv \"$0.part\" \"$0\"",
             marker.string()},
            {.inherit_streams = inherit});
        for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(test::read_file(marker), inherit ? inherited : "/dev/null\n/dev/null\n/dev/null\n");
    }
    ::dup2(saved, 0);
    ::close(saved);
    ::close(fds[1]);
}

}  // namespace
}  // namespace kestrelink::platform
