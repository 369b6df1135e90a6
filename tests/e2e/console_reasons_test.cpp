// Every command of the real program that ends for a failure says why on standard error, on one
// line, in the words its log holds: the commands that log to a file without the console copy
// (--purge-folders, --apply-setup, --install-service, --add-printer) as well as those that keep no
// log (--uninstall-service, --start-service) and those whose error escapes (--list). "--scan"
// ends with 0 whatever it finds, so it has no row. The Windows tools are stand-ins; a config.json
// that the system refuses to read is a kernel file that takes writes alone, bound over it in a
// mount namespace of the run's own (as in tests/e2e/file_failures_test.cpp).
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/job_files.h"
#include "e2e/service_world.h"
#include "support/kestrelink_process.h"
#include "support/refused_read.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* UNSHARE = "/usr/bin/unshare";

// The messages of the records at ERROR in a log file's text, each without time, level and line end.
std::vector<std::string> error_messages(const std::string& log) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = log.find(" ERROR ", at)) != std::string::npos) {
        const size_t from = at + 7;
        at = log.find("\r\n", from);
        out.push_back(log.substr(from, at - from));
    }
    return out;
}

std::string read_or_empty(const fs::path& p) {
    return fs::exists(p) ? test::read_file(p) : "";
}

TEST(ConsoleReasons, ARunThatEndsForAFailureSaysWhyOnStandardErrorInTheLogsWords) {
    if (::geteuid() != 0 || test::run_kestrelink(UNSHARE, {"-m", "/bin/true"}, {}).code != 0)
        GTEST_SKIP() << "a mount namespace, and a program in folders of root's alone, need root";
    const std::optional<std::string> refused = test::write_only_file();
    if (!refused) GTEST_SKIP() << "no file of the kernel's that takes writes alone";

    test::TempDir bin;
    test::ScopedEnv env;
    test::StandInTools tools(env, bin / "tools");
    // The program in a folder that only root may change, as --install-service wants it.
    fs::create_directories(bin / "closed" / "kl");
    fs::permissions(bin / "closed", static_cast<fs::perms>(0755));
    const std::string program = (bin / "closed" / "kl" / "kestrelink").string();
    fs::copy_file(KL_BINARY, program);

    struct Case {
        const char* what;
        std::vector<std::string> args;  // "{root}" stands for the world's folder
        bool config_refused = false;    // the system refuses every read of config.json
        const char* powershell_error = nullptr;
        const char* schtasks_error = nullptr;
        bool printers_unreadable = false;  // the spooler's list is a folder
        int code;
        std::string said;  // on standard error, "{config}" and "{root}" standing for their paths
    } cases[] = {
        {"--purge-folders with config.json that cannot be read",
         {"--purge-folders"},
         true,
         nullptr,
         nullptr,
         false,
         1,
         "Не прочитал {config}: "},
        {"--purge-folders whose folder script fails",
         {"--purge-folders"},
         false,
         "Remove-SmbShare : Access denied",
         nullptr,
         false,
         1,
         "Папки при выключении раздачи: "},
        {"--apply-setup without its choice file",
         {"--apply-setup", "{root}/нет.txt"},
         false,
         nullptr,
         nullptr,
         false,
         3,
         "Ошибка: OsError: [Errno 2] No such file or directory: '{root}/нет.txt'"},
        {"--install-service whose script fails",
         {"--install-service"},
         false,
         "Register-ScheduledTask : Access denied\r\nat line:1",
         nullptr,
         false,
         7,
         "PowerShell завершился с кодом 7: Register-ScheduledTask : Access denied\\r\\nat line:1"},
        {"--uninstall-service whose script fails",
         {"--uninstall-service"},
         false,
         "Unregister-ScheduledTask : Access denied",
         nullptr,
         false,
         7,
         "PowerShell завершился с кодом 7: Unregister-ScheduledTask : Access denied"},
        {"--start-service whose task does not run",
         {"--start-service"},
         false,
         nullptr,
         "ERROR: The system cannot find the file specified.",
         false,
         1,
         "schtasks завершился с кодом 1: ERROR: The system cannot find the file specified."},
        {"--add-printer with its answer elsewhere",
         {"--add-printer", "{root}/kl-job-1.json", "{root}/elsewhere.json"},
         false,
         nullptr,
         nullptr,
         false,
         1,
         std::string("--add-printer: ") + RESULT_ELSEWHERE},
        {"--list on a spooler that cannot be read", {"--list"}, false, nullptr, nullptr, true, 3, "Ошибка: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ServiceWorld w;
        const std::string root = w.root.path().string();
        const std::string config = (w.data / "config.json").string();
        const auto fill = [&](std::string text) {
            for (const auto& [mark, value] :
                 {std::pair<std::string, std::string>{"{config}", config}, {"{root}", root}})
                for (size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, mark.size(), value);
            return text;
        };
        test::write_file(w.root / "choices.txt", "auto_update=0\n");
        test::write_file(w.root / "kl-job-1.json", "{}");
        if (c.printers_unreadable) {
            fs::remove(w.spool / "printers.json");
            fs::create_directories(w.spool / "printers.json" / "entry");
        }
        tools.answer("powershell",
                     {.err = c.powershell_error ? c.powershell_error : "", .code = c.powershell_error ? 7u : 0u});
        tools.answer("schtasks", {.err = c.schtasks_error ? c.schtasks_error : "", .code = c.schtasks_error ? 1u : 0u});
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(fill(a));
        std::string binary = program;
        auto run_env = w.env();
        if (c.config_refused) {
            // In a mount namespace of the run's own, over the file that is there.
            args.insert(
                args.begin(),
                {"-m", "sh", "-c", "mount --bind \"$KL_MOUNTED\" \"$KESTRELINK_DIR/config.json\" && exec \"$0\" \"$@\"",
                 program});
            run_env["KL_MOUNTED"] = *refused;
            binary = UNSHARE;
        }
        const test::RunOutcome r = test::run_kestrelink(binary, args, run_env, 60s);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(fill(c.said)), std::string::npos) << r.err;
        // Whatever the run logged at ERROR is on the console too, word for word, one line each.
        const std::string log =
            read_or_empty(w.data / "kestrelink.log") + read_or_empty(w.root / "local" / "Kestrelink" / "client.log");
        for (const std::string& message : error_messages(log))
            EXPECT_NE(r.err.find(message + "\n"), std::string::npos) << message << "\n" << r.err;
        // One line each: nothing a tool printed on lines of its own.
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(ConsoleReasons, "a mount namespace and stand-ins of the Windows tools as shell scripts")
#endif
