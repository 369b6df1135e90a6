// The pipes a child's output comes through have names nobody can take first: another process that
// made pipes of the names this process would use keeps no child from running, and none of its
// pipes is ever opened here.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/win32/pipe_names.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/errors.h"
#include "util/random.h"

namespace kestrelink::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path beside_this_test(const std::string& program) {
    std::wstring self(MAX_PATH, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return fs::path(self).parent_path() / program;
}

// hold_pipes.exe (tests/support/win32/hold_pipes.cpp) holding `names` while the object lives.
class PipeHolder {
public:
    PipeHolder(fs::path folder, const std::vector<std::string>& names) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
        std::vector<std::string> argv = {beside_this_test("hold_pipes.exe").string(), folder_.string()};
        argv.insert(argv.end(), names.begin(), names.end());
        processes().start_detached(argv);
        EXPECT_TRUE(test::wait_until([&] { return fs::exists(folder_ / "held"); }, 30s)) << "no pipes made";
    }
    ~PipeHolder() {
        if (!stopped_) connected();
    }
    PipeHolder(const PipeHolder&) = delete;
    PipeHolder& operator=(const PipeHolder&) = delete;

    // Lets the pipes go: how many of them a client opened meanwhile.
    std::string connected() {
        stopped_ = true;
        test::write_file(folder_ / "stop", "");
        if (!test::wait_until([&] { return fs::exists(folder_ / "connected"); }, 30s)) return "no answer";
        return test::read_file(folder_ / "connected");
    }

private:
    fs::path folder_;
    bool stopped_ = false;
};

std::vector<std::string> names_of(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

std::string old_name_prefix() {
    return "\\\\.\\pipe\\kestrelink-" + std::to_string(GetCurrentProcessId()) + "-";
}

std::string random_name_prefix() {
    return "\\\\.\\pipe\\kestrelink-" + random_choice(NAME_CHARS, 12) + "-";
}

struct Case {
    const char* what;
    std::string (*prefix)();
    int held;     // names the other process holds
    bool forced;  // the draws of this process meet them first
    bool runs;    // whether a child still runs
};

const Case CASES[] = {
    {"the names of this process's id and a counter", old_name_prefix, 64, false, true},
    {"the first fifteen draws, every one a name held", random_name_prefix, 15, true, true},
    {"every draw a start may make, each a name held", random_name_prefix, 16, true, false},
};

TEST(ChildPipes, NamesAnotherProcessMadeFirstStopNoChildAndAreNeverOpened) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::ScopedEnv env;
        test::StandInTools tools(env, dir / "bin");
        tools.answer("pnputil", {.out = "вывод", .err = "ошибки", .code = 5});
        const std::vector<std::string> names = names_of(c.prefix(), c.held);
        PipeHolder holder(dir / "holder", names);
        if (c.forced) draw_pipe_names_first(names);
        if (c.runs) {
            for (int run = 0; run < 3; ++run) {
                const RunResult r = processes().run({"pnputil", "/enum-drivers"});
                EXPECT_EQ(r.out, "вывод");
                EXPECT_EQ(r.err, "ошибки");
                EXPECT_EQ(r.exit_code, 5u);
            }
            EXPECT_EQ(tools.calls().size(), 3u);
        } else {
            // Refused in words, at once, rather than written into another's pipe or waited on.
            EXPECT_THROW(processes().run({"pnputil"}), OsError);
            EXPECT_TRUE(tools.calls().empty());
        }
        draw_pipe_names_first({});
        EXPECT_EQ(holder.connected(), "0");
    }
}

}  // namespace
}  // namespace kestrelink::platform
