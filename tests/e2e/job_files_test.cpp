// The elevated printer job as a whole process: the window's side starts the real executable
// with "--add-printer" or "--remove-printer" and two files, PowerShell a stand-in.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/job_files.h"
#include "support/kestrelink_process.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;

Json install_spec(const std::string& title) {
    return Json{{"ip", "10.0.0.5"},  {"panel", 8100},  {"port", 9101},           {"name", "Склад"},
                {"host", "KASSA-1"}, {"title", title}, {"driver_mode", "other"}, {"driver", "Generic / Text Only"}};
}

// ProgramData, LOCALAPPDATA and the temporary folder of the test's own, no data folder
// override, and PowerShell a stand-in that refuses a printer named «X» as Windows would.
class ElevatedJob : public ::testing::Test {
protected:
    ElevatedJob() {
        env.set("ProgramData", (root / "pd").string());
        env.set("LOCALAPPDATA", (root / "local").string());
        test::set_temp_folder(env, temp.string());
        env.unset("KESTRELINK_DIR");
        fs::create_directories(temp);
        tools.answer("powershell", {});
        tools.answer_when("powershell", "Add-Printer -Name 'X'",
                          {.err = "Принтер с именем «X» уже есть\r\nстрока:1 знак:91\r\n"
                                  "+ if (Get-Printer -Name 'X' -ErrorAction SilentlyContinue) { throw 'Принтер с …\r\n",
                           .code = 1});
    }

    std::string client_log() const { return read_or_empty(root / "local" / "Kestrelink" / "client.log"); }
    std::string crash_log() const { return read_or_empty(root / "pd" / "Kestrelink" / "crash.log"); }
    static std::string read_or_empty(const fs::path& p) { return fs::exists(p) ? test::read_file(p) : ""; }

    bool temp_is_empty() const { return fs::is_empty(temp); }

    test::TempDir root;
    fs::path temp = root / "temp";
    test::ScopedEnv env;
    test::StandInTools tools{env, root / "bin"};
};

// The window's side of a job: the answer of the elevated run, both files gone, the run's log
// in client.log.
TEST_F(ElevatedJob, TheWindowGetsTheAnswerOfTheElevatedRun) {
    const std::pair<std::string, std::vector<std::string>> self = {KL_BINARY, {}};
    EXPECT_EQ(elevated_job(self, "--add-printer", install_spec("Склад (KASSA-1)")),
              (Json{{"ok", true}, {"title", "Склад (KASSA-1)"}, {"driver", "Generic / Text Only"}}));
    EXPECT_TRUE(temp_is_empty());
    EXPECT_NE(client_log().find(" INFO Установлен принтер «Склад (KASSA-1)» → 10.0.0.5:9101"), std::string::npos)
        << client_log();

    EXPECT_EQ(elevated_job(self, "--add-printer", install_spec("X")),
              (Json{{"ok", false}, {"error", "Принтер с именем «X» уже есть"}}));
    EXPECT_TRUE(temp_is_empty());
    EXPECT_NE(client_log().find(" ERROR --add-printer: Принтер с именем «X» уже есть\r\n"), std::string::npos)
        << client_log();
    EXPECT_EQ(crash_log(), "");
}

// The elevated command itself: its exit code and result file for each end of a job.
TEST_F(ElevatedJob, ExitCodesAndResultsOfTheCommand) {
    const fs::path in = temp / "kl-job-1.json", out = temp / "kl-job-1.out.json";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Json job;
        int code;
        Json result;                // null: no result file
        bool folder_there = false;  // a folder stands at the result's name
    } cases[] = {
        {"installed",
         {"--add-printer", in.string(), out.string()},
         install_spec("Склад (KASSA-1)"),
         0,
         Json{{"ok", true}, {"title", "Склад (KASSA-1)"}, {"driver", "Generic / Text Only"}}},
        {"refused",
         {"--add-printer", in.string(), out.string()},
         install_spec("X"),
         1,
         Json{{"ok", false}, {"error", "Принтер с именем «X» уже есть"}}},
        {"removed",
         {"--remove-printer", in.string(), out.string(), "и ещё"},
         Json{{"title", "X"}},
         0,
         Json{{"ok", true}}},
        {"a result elsewhere",
         {"--add-printer", in.string(), (temp / "нет" / "out.json").string()},
         install_spec("Склад (KASSA-1)"),
         1,
         nullptr},
        {"a folder at the result's name",
         {"--add-printer", in.string(), out.string()},
         install_spec("Склад (KASSA-1)"),
         3,
         nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(out);
        if (c.folder_there) fs::create_directory(out);
        test::write_file(in, json_dump(c.job));
        const auto r = test::run_kestrelink(KL_BINARY, c.args, {});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.result.is_null()) {
            EXPECT_FALSE(fs::is_regular_file(out));
        } else {
            EXPECT_EQ(json_parse(test::read_file(out)), c.result);
        }
    }
    EXPECT_FALSE(fs::exists(temp / "нет"));
    EXPECT_NE(client_log().find(" ERROR --add-printer: Принтер с именем «X» уже есть\r\n"), std::string::npos)
        << client_log();
    EXPECT_NE(client_log().find(std::string(" ERROR --add-printer: ") + RESULT_ELSEWHERE + "\r\n"), std::string::npos)
        << client_log();
    const std::string crash = crash_log();
    EXPECT_NE(crash.find("'--add-printer', '" + in.string() + "', '" + out.string() +
                         "']\r\nOsError: [Errno 21] Is a directory: '" + out.string() + "'\r\n"),
              std::string::npos)
        << crash;
}

// With one path the option is no job: nothing runs and nothing is written.
TEST_F(ElevatedJob, OnePathRunsNoJob) {
    const fs::path in = temp / "kl-job-1.json";
    test::write_file(in, json_dump(Json{{"title", "X"}}));
    test::run_kestrelink(KL_BINARY, {"--remove-printer", in.string()}, {});
    EXPECT_TRUE(tools.calls().empty());
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(temp), {}), std::set<fs::path>{in});
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eJobFiles, "whole-process: the program as a child process (support/kestrelink_process)")
#endif
