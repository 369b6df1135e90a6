#include "platform/processes.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/folder_handle.h"
#include "support/process_watch.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/system_file.h"

namespace kestrelink::platform {
namespace {

using namespace std::chrono_literals;
using test::running;

// Children are stand-ins of the Windows tools (shell scripts on Linux, copies of a small Windows
// program on Windows), which record what reached them.
struct Run : ::testing::Test {
    test::TempDir dir;
    test::ScopedEnv env;
    test::StandInTools tools{env, dir / "bin"};
};
using StartDetached = Run;

#ifndef _WIN32
RunResult sh(const std::string& script, RunOptions options = {}) {
    return processes().run({"sh", "-c", script}, options);
}
#endif

// This process's standard input is a pipe holding `text` while the object lives.
class InputFromPipe {
public:
    explicit InputFromPipe(const std::string& text) {
#ifdef _WIN32
        HANDLE w = nullptr;
        EXPECT_TRUE(CreatePipe(&read_, &w, nullptr, 0));
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(w, text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
        CloseHandle(w);
        saved_ = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, read_);
#else
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fds[1]);
        saved_ = ::dup(0);
        ::dup2(fds[0], 0);
        ::close(fds[0]);
#endif
    }
    ~InputFromPipe() {
#ifdef _WIN32
        SetStdHandle(STD_INPUT_HANDLE, saved_);
        CloseHandle(read_);
#else
        ::dup2(saved_, 0);
        ::close(saved_);
#endif
    }
    InputFromPipe(const InputFromPipe&) = delete;
    InputFromPipe& operator=(const InputFromPipe&) = delete;

private:
#ifdef _WIN32
    HANDLE read_ = nullptr, saved_ = nullptr;
#else
    int saved_ = -1;
#endif
};

// A pipe whose write end this process leaves inheritable, as a careless library might.
class InheritablePipe {
public:
    InheritablePipe() {
#ifdef _WIN32
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        EXPECT_TRUE(CreatePipe(&read_, &write_, &sa, 0));
#else
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_ = fds[0];
        write_ = fds[1];
#endif
    }
    ~InheritablePipe() {
        close_write();
#ifdef _WIN32
        CloseHandle(read_);
#else
        ::close(read_);
#endif
    }
    InheritablePipe(const InheritablePipe&) = delete;
    InheritablePipe& operator=(const InheritablePipe&) = delete;

    // Closes ours and answers whether no write end is left anywhere, without waiting.
    bool write_end_gone_with_ours() {
        close_write();
#ifdef _WIN32
        DWORD available = 0;
        return !PeekNamedPipe(read_, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
#else
        pollfd p{read_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
#endif
    }

private:
    void close_write() {
#ifdef _WIN32
        if (write_) CloseHandle(write_);
        write_ = nullptr;
#else
        if (write_ >= 0) ::close(write_);
        write_ = -1;
#endif
    }
#ifdef _WIN32
    HANDLE read_ = nullptr, write_ = nullptr;
#else
    int read_ = -1, write_ = -1;
#endif
};

TEST_F(Run, CapturesBothStreamsAndTheExitCode) {
    tools.answer("pnputil", {.out = std::string("out\0x", 5), .err = "err", .code = 3});
    RunResult r = processes().run({"pnputil"});
    EXPECT_EQ(r.out, std::string("out\0x", 5));
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(r.exit_code, 3u);
    // Windows exit codes are unsigned 32-bit (the NTSTATUS of a crash among them); Linux has
    // eight bits.
#ifdef _WIN32
    const std::vector<uint32_t> codes = {0, 255, 256, 0xC0000005u, 0xFFFFFFFFu};
#else
    const std::vector<uint32_t> codes = {0, 255};
#endif
    for (uint32_t code : codes) {
        tools.answer("pnputil", {.code = code});
        EXPECT_EQ(processes().run({"pnputil"}).exit_code, code);
    }
}

// The null device, or on request this process's own standard input (here a pipe put in its
// place).
TEST_F(Run, StandardInputIsTheNullDeviceOrInherited) {
    tools.answer("schtasks", {.reads_input = true});
    const std::string text = "ввод родителя";
    {
        InputFromPipe input(text);
        RunOptions inherit;
        inherit.inherit_stdin = true;
        processes().run({"schtasks"});
        processes().run({"schtasks"}, inherit);
    }
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].input, "");
    EXPECT_EQ(calls[1].input, text);
}

// Only its standard streams reach the child: a handle of ours that some code left inheritable
// does not live on in it.
TEST_F(Run, TheChildGetsNoOtherHandleOfOurs) {
    tools.answer("schtasks", {.hold = true});
    InheritablePipe pipe;
    auto run = std::async(std::launch::async, [] { return processes().run({"schtasks"}); });
    const bool held = tools.wait_held(1);
    const bool gone = pipe.write_end_gone_with_ours();
    tools.release();
    EXPECT_EQ(run.get().exit_code, 0u);
    ASSERT_TRUE(held);
    EXPECT_TRUE(gone);
}

TEST_F(Run, ArgumentsArriveUnchanged) {
    tools.answer("schtasks", {});
    const std::vector<std::string> args = {
        "два слова", "\"кавычки\" и 'апостроф'", "",         "$HOME `x` ; * %PATH% ^&|<>", "back\\slash\\",
        "tab\there", "C:\\Program Files\\",      "a\\\\\"b", "\\\\server\\share",          "line\nbreak"};
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), "schtasks");
    processes().run(argv);
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, args);
}

TEST_F(Run, ExtraVariablesReachTheChildButNotItsArguments) {
    env.set("KL_TEST_KEPT", "kept");
    env.set("KL_TEST_REPLACED", "old");
    tools.answer("powershell", {});
    tools.record_env({"KL_FOLDER_PW", "KL_TEST_KEPT", "KL_TEST_REPLACED"});
    RunOptions o;
    o.env = {{"KL_FOLDER_PW", "s3cr=t пароль"}, {"KL_TEST_REPLACED", "new"}};
    processes().run({"powershell"}, o);
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{});
    EXPECT_EQ(calls[0].env,
              (std::map<std::string, std::string>{
                  {"KL_FOLDER_PW", "s3cr=t пароль"}, {"KL_TEST_KEPT", "kept"}, {"KL_TEST_REPLACED", "new"}}));
#ifdef _WIN32
    // A name that differs from the inherited one only in case is the same variable there.
    o.env = {{"kl_test_replaced", "newer"}};
    processes().run({"powershell"}, o);
    EXPECT_EQ(tools.calls().at(1).env.at("KL_TEST_REPLACED"), "newer");
#else
    EXPECT_EQ(sh("env | grep -c '^KL_TEST_REPLACED='", o).out, "1\n");
#endif
}

// The tool writes all of its output before its errors: a reader that waited for the end of one
// stream before reading the other would wait for ever.
TEST_F(Run, LargeOutputOnBothStreamsDoesNotHang) {
    tools.answer("powershell", {.out = std::string(1048576, 'a'), .err = std::string(1048576, 'b')});
    RunOptions o;
    o.timeout = 30s;
    RunResult r = processes().run({"powershell"}, o);
    EXPECT_EQ(r.out, std::string(1048576, 'a'));
    EXPECT_EQ(r.err, std::string(1048576, 'b'));
}

#ifdef _WIN32
// The tool runs as a child of cmd.exe; after the time-out neither is left.
TEST_F(Run, TimeOutEndsTheChildAndWhatItStarted) {
    tools.answer("schtasks", {.hold = true});
    const std::vector<std::string> argv = {"cmd", "/c", utf8_of(tools.tool_file("schtasks"))};
    // The tool alone would wait for ever. A limit too short for cmd.exe and the tool to start on a
    // busy machine proves nothing, so a longer one is tried then.
    std::vector<test::StandInTools::Call> calls;
    for (const auto limit : {2s, 8s, 30s}) {
        tools.forget_calls();
        RunOptions o;
        o.timeout = limit;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(processes().run(argv, o), TimeoutError);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + 15s);
        calls = tools.calls();
        if (!calls.empty()) break;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(test::wait_until([&] { return !running(calls[0].pid); }));
}
#else
TEST_F(Run, TimeOutKillsTheChildAndItsGroup) {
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
#endif

TEST_F(Run, TimeOutIsNominalAndScaledByTheClock) {
    tools.answer("schtasks", {.hold = true});
    TestClock fast(0.005);
    set_clock(&fast);
    RunOptions o;
    o.timeout = 100s;
    auto start = std::chrono::steady_clock::now();
    try {
        processes().run({"schtasks"}, o);
        ADD_FAILURE();
    } catch (const TimeoutError& e) {
        EXPECT_EQ(std::string(e.what()), "«schtasks» не завершился за 100 с");
    }
    set_clock(nullptr);
    // Unscaled, the run would last 100 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(Run, MissingProgramIsAnOsError) {
    // pnputil is one of the Windows tools, which has no stand-in here.
    for (std::string program : {"kl-no-such-program", "/nonexistent/kl-tool", "pnputil"}) {
        try {
            processes().run({program});
            ADD_FAILURE() << program;
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, ENOENT);
            EXPECT_NE(std::string(e.what()).find(program), std::string::npos);
        }
    }
    test::write_file(dir / "not-exec", "#!/bin/sh\n");
    EXPECT_THROW(processes().run({utf8_of(dir / "not-exec")}), OsError);
}

// Any other program than the Windows tools is looked up on PATH (with ".exe" on Windows).
TEST_F(Run, ProgramsAreFoundOnPath) {
    tools.answer("kl-tool", {.out = "stand-in"});
    EXPECT_EQ(processes().run({"kl-tool", "/Query"}).out, "stand-in");
    EXPECT_EQ(tools.calls().at(0).args, std::vector<std::string>{"/Query"});
}

#ifdef _WIN32
// A schtasks.exe on PATH never runs in place of the tool: the tool comes from its own folder
// (the System folder, here the one the stand-ins name).
TEST_F(Run, WindowsToolsAreNeverTakenFromPath) {
    test::StandInTools on_path(env, dir / "path");
    on_path.answer("schtasks", {.out = "from PATH"});
    // Named last, so these are the tools.
    test::StandInTools own(env, dir / "own");
    own.answer("schtasks", {.out = "the tool"});
    test::put_first_on_path(env, dir / "path");
    EXPECT_EQ(processes().run({"schtasks"}).out, "the tool");
    EXPECT_EQ(processes().run({"SCHTASKS.EXE"}).out, "the tool");
}
#endif

// The shared stand-ins record what reached the tool: its arguments, and the variables a test
// names, extra ones and inherited ones alike.
TEST_F(Run, StandInToolsRecordArgumentsAndNamedVariables) {
    env.set("KL_TEST_KEPT", "kept");
    env.unset("KL_TEST_UNSET");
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

// start_detached returns while the tool still waits for its release.
TEST_F(StartDetached, RunsWithoutWaiting) {
    const auto marker = dir / "done";
    tools.answer("rundll32", {.hold = true, .writes = marker, .written = "ok"});
    processes().start_detached({"rundll32", "printui.dll,PrintUIEntry"});
    ASSERT_TRUE(tools.wait_held(1));
    EXPECT_FALSE(std::filesystem::exists(marker));
    tools.release();
    EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(marker) && test::read_file(marker) == "ok"; }));
    const auto calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{"printui.dll,PrintUIEntry"});
    // Gone before its folder is removed.
    EXPECT_TRUE(test::wait_until([&] { return !running(calls[0].pid); }));
    EXPECT_THROW(processes().start_detached({"kl-no-such-program"}), OsError);
}

// A program started as the file a caller opened: that very file runs, whatever its name leads to
// by the start, and a folder handed over with it is reached through itself, not through its name.
TEST_F(StartDetached, AnOpenFileStartsAsItselfAndAHandedFolderIsReachedThroughItself) {
#ifdef _WIN32
    // Windows starts the name the open file has while it is held: the stand-in runs under a name
    // that leads nowhere.
    const auto marker = dir / "done";
    tools.answer("rundll32", {.writes = marker, .written = "ok"});
    const File opened = open_file(tools.tool_file("rundll32").string(), OpenMode::read);
    processes().start_detached({"kl-no-such-program", "printui.dll,PrintUIEntry"},
                               {.program = system_handle_of(opened.get())});
    EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(marker); }));
#else
    test::TempDir out;
    const auto program = out / "installer", logs = out / "logs";
    test::write_file(program, "#!/bin/sh\necho verified > \"$1\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(logs);
    const File opened = open_file(program.string(), OpenMode::read);
    const FolderHandle folder = FolderHandle::open_trusted(logs.string());
    // Another program at the installer's name, and another folder at the folder's name.
    test::write_file(out / "theirs", "#!/bin/sh\necho theirs > \"$1\"\n");
    std::filesystem::permissions(out / "theirs", std::filesystem::perms::all);
    std::filesystem::rename(out / "theirs", program);
    std::filesystem::rename(logs, out / "logs.moved");
    std::filesystem::create_directory(logs);

    processes().start_detached({program.string(), folder.child_path("ran")},
                               {.program = system_handle_of(opened.get()), .folder = folder.system_handle()});
    EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(out / "logs.moved" / "ran"); }));
    EXPECT_EQ(test::read_file(out / "logs.moved" / "ran"), "verified\n");
    EXPECT_FALSE(std::filesystem::exists(logs / "ran"));
#endif
}

// Where a detached child's standard streams lead: the null device, or on request this process's
// (its standard input a pipe put in its place, so it is surely no null device).
TEST_F(StartDetached, StreamsAreTheNullDeviceOrInherited) {
#ifdef _WIN32
    GTEST_SKIP() << "where a child's streams lead is read from /proc/<pid>/fd, which Windows lacks";
#else
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(0);
    ::dup2(fds[0], 0);
    ::close(fds[0]);
    auto ours = [](int fd) { return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); };
    const std::string inherited = ours(0) + "\n" + ours(1) + "\n" + ours(2) + "\n";
    for (bool inherit : {false, true}) {
        SCOPED_TRACE(inherit);
        test::TempDir out;
        const auto marker = out / "streams";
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
#endif
}

}  // namespace
}  // namespace kestrelink::platform
