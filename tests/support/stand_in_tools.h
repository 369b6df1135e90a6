#pragma once
// Stand-ins for the Windows tools the program runs (powershell, schtasks, rundll32 ...): small
// shell scripts in a folder of the test's own that goes first on PATH.
//
// On Windows (under Wine, where a Linux script started from Windows code loses its output and
// exit code) each tool is instead a copy of one small Windows program, stand_in_tool.exe, built
// beside the tests (tests/support/win32/stand_in_tool.cpp), named <tool>.exe. The program takes
// those tools from the System folder by full path, never from PATH; StandInTools names its folder
// to that lookup for this test process (platform/win32/program_path.h) while it lives. So each test
// has tools of its own, also when tests run side by side in one Wine prefix, and a removed tool
// is missing for that test alone. Scripts of write_stand_in do not run there.
//
// StandInTools is the shared one: every tool in its folder records each call and answers by the
// test's rules, matched on the call's script text.
//
//   StandInTools tools(env, tmp / "bin");
//   tools.answer("powershell", {.out = "[]"});  // to any call no rule below matches
//   tools.answer_when("powershell", "Get-Printer ", {.err = "Отказано в доступе", .code = 1});
//   ... run the code under test ...
//   EXPECT_EQ(tools.calls()[0].script, ...);
//
// A call's script text is the argument after "-Command", the decoded argument after
// "-EncodedCommand" (base64 of UTF-16LE, as Windows PowerShell takes it), or else all the
// arguments joined by blanks. Calls are numbered in the order they start, across all tools of
// the folder, and may overlap.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace kestrelink::test {

// Writes `script` as the executable `dir`/`name`, making the folders it needs; answers its path.
std::filesystem::path write_stand_in(const std::filesystem::path& dir, const std::string& name,
                                     const std::string& script);

// A time limit that a test lets run out on a stand-in must still leave the stand-in time to start
// and record its call, also on a busy machine: the clock factor with which the nominal `limit`
// lasts that long (2 s).
double factor_to_outlast_start(std::chrono::nanoseconds limit);

// Puts `dir` first on PATH for as long as `env` lives (before the usual system folders when PATH
// is unset).
void put_first_on_path(ScopedEnv& env, const std::filesystem::path& dir);

class StandInTools {
public:
    // Tools live in `dir`, which is first on PATH while `env` lives. No tool exists until the
    // test gives it an answer.
    StandInTools(ScopedEnv& env, std::filesystem::path dir);
    ~StandInTools();
    StandInTools(const StandInTools&) = delete;
    StandInTools& operator=(const StandInTools&) = delete;

    struct Answer {
        std::string out{};  // bytes on standard output
        std::string err{};  // bytes on standard error
        uint32_t code = 0;
        bool hold = false;         // wait for release() before answering
        bool reads_input = false;  // first read standard input to its end (Call::input)
        // A small state the tool keeps between calls: when `out_from` is set, standard output is
        // that file's bytes at the time of the call (nothing while it is missing) instead of
        // `out`; when `writes` is set, the call first writes `written` into that file.
        std::filesystem::path out_from{};
        std::filesystem::path writes{};
        std::string written{};
    };
    // The answer of `tool` to every call that no rule of answer_when matches.
    void answer(const std::string& tool, const Answer& a);
    // The answer of `tool` to a call whose script text contains `text` (trailing line breaks of
    // `text` do not count). Rules are tried in the order they were given.
    void answer_when(const std::string& tool, const std::string& text, const Answer& a);
    // The tool and its rules are gone; starting it fails as for any missing program, with an
    // error whose text begins with MISSING_PROGRAM.
    void remove(const std::string& tool);
#ifdef _WIN32
    static constexpr const char* MISSING_PROGRAM = "[WinError 2] ";  // Windows' own number
#else
    static constexpr const char* MISSING_PROGRAM = "[Errno 2] ";
#endif

    // Where `tool` lives once it has an answer (with ".exe" on Windows), for a test that starts it
    // by its full path.
    std::filesystem::path tool_file(const std::string& tool) const;

    // Variables whose values each later call records, when they are set.
    void record_env(const std::vector<std::string>& names);

    struct Call {
        std::string tool;
        std::vector<std::string> args;  // without the tool's name
        std::string script;
        std::map<std::string, std::string> env;
        std::string input;  // what it read, when its answer reads input
        pid_t pid = 0;      // of the stand-in, which is also its process group
        // When the stand-in started, where the system hands its number to a new process as soon
        // as it is gone (Windows, in its own units); 0 elsewhere. With `pid` it names the process
        // to support/process_watch.h.
        uint64_t started = 0;
    };
    std::vector<Call> calls() const;
    // Later calls() leave out the calls made so far. Their folders stay: a tool that a program
    // runs meanwhile must never find its state half removed.
    void forget_calls();

    // Waits until `n` calls are held (true), or `limit` passes (false).
    bool wait_held(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Lets every call held so far answer.
    void release();

private:
    std::filesystem::path calls_dir() const;
    std::filesystem::path rules_dir(const std::string& tool) const;
    void install(const std::string& tool);
    std::vector<std::filesystem::path> held() const;

    std::filesystem::path dir_;
    std::filesystem::path state_;
    size_t forgotten_ = 0;  // calls 1 … forgotten_ are left out
};

// A rule of one tool, in its folder `rules` (".stand-in/rules/<tool>" beside it), for a stand-in
// that StandInTools did not install: the answer to calls whose script text contains `text`,
// tried after the rules given before it.
void add_answer_rule(const std::filesystem::path& rules, const std::string& text, const StandInTools::Answer& a);

}  // namespace kestrelink::test
