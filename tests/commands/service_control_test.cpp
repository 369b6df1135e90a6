#include "commands/service_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "platform/self.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using test::LogCapture;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using Calls = std::vector<std::vector<std::string>>;

const std::string PROGRAM = "C:\\Program Files\\Печать O'Neil\\kestrelink.exe";

// Every stand-in appends its name and arguments (tab-separated) to one file, so the order of
// the calls across tools shows; it answers with <name>.out, <name>.err and <name>.code.
const char* STAND_IN = R"SH(#!/bin/sh
d="$(dirname "$0")"
n="$(basename "$0")"
{ printf '%s' "$n"; for a in "$@"; do printf '\t%s' "$a"; done; printf '\n'; } >> "$d/calls"
[ -f "$d/$n.out" ] && cat "$d/$n.out"
[ -f "$d/$n.err" ] && cat "$d/$n.err" >&2
exit "$(cat "$d/$n.code" 2>/dev/null || echo 0)"
)SH";

struct FixedSelf : platform::Self {
    std::string executable_path() override { return PROGRAM; }
};

// UTF-16LE (no byte-order mark) back to UTF-8.
std::string from_utf16le(const std::string& b) {
    std::u32string cps;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        char32_t u = static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
            char32_t lo = static_cast<unsigned char>(b[i + 2]) | static_cast<unsigned char>(b[i + 3]) << 8;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        cps.push_back(u);
    }
    return from_u32(cps);
}

class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        test::put_first_on_path(env, bin());
        env.set("KESTRELINK_DIR", (tmp / "data").string());
        platform::set_self(&self);
    }
    void TearDown() override { platform::set_self(nullptr); }

    std::filesystem::path bin() const { return tmp / "bin"; }

    void stand_in(const std::string& tool, uint32_t code = 0, const std::string& out = "",
                  const std::string& err = "") {
        test::write_stand_in(bin(), tool, STAND_IN);
        write_file(bin() / (tool + ".code"), std::to_string(code));
        write_file(bin() / (tool + ".out"), out);
        write_file(bin() / (tool + ".err"), err);
    }

    Calls calls() const {
        Calls all;
        if (!std::filesystem::exists(bin() / "calls")) return all;
        std::istringstream in(read_file(bin() / "calls"));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> argv;
            std::istringstream fields(line);
            for (std::string f; std::getline(fields, f, '\t');)
                argv.push_back(f);
            all.push_back(argv);
        }
        return all;
    }

    // The script of the one PowerShell call, after checking how PowerShell was started.
    std::string script_of(const std::vector<std::string>& argv) const {
        EXPECT_EQ(argv.size(), 7u);
        if (argv.size() != 7) return "";
        EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 6),
                  (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive", "-OutputFormat", "Text",
                                            "-EncodedCommand"}));
        return from_utf16le(base64_decode(argv[6]));
    }

    static std::string expected(const std::string& name) {
        return read_file(std::filesystem::path(KL_SOURCE_DIR) / "tests/commands/data" / name);
    }

    TempDir tmp;
    ScopedEnv env;
    FixedSelf self;
};

TEST_F(ServiceControl, InstallRunsTheTaskAndRuleScriptWithEveryValueQuoted) {
    stand_in("powershell");
    stand_in("schtasks");
    EXPECT_EQ(install_service(false), 0);
    Calls c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(script_of(c[0]), expected("install_script.txt"));
}

TEST_F(ServiceControl, UninstallRunsItsScriptAndPassesItsCodeOn) {
    stand_in("powershell", 1, "", "Stop-ScheduledTask : no task");
    EXPECT_EQ(uninstall_service(), 1);
    Calls c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(script_of(c[0]), expected("uninstall_script.txt"));
}

TEST_F(ServiceControl, InstallStartsTheTaskOnlyAfterTheScriptSucceeded) {
    struct Case {
        uint32_t ps_code;
        bool start;
        int result;
        Calls after_powershell;
    } cases[] = {
        {0, true, 0, {{"schtasks", "/Run", "/TN", "Kestrelink"}}},
        {0, false, 0, {}},
        {4, true, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.ps_code << " start " << c.start);
        std::filesystem::remove(bin() / "calls");
        stand_in("powershell", c.ps_code, "", c.ps_code ? "failed" : "");
        stand_in("schtasks", 9);  // its result is not looked at
        EXPECT_EQ(install_service(c.start), c.result);
        Calls got = calls();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0][0], "powershell");
        EXPECT_EQ(Calls(got.begin() + 1, got.end()), c.after_powershell);
    }
}

TEST_F(ServiceControl, FailingScriptLogsTheLastCharactersOfItsOemErrorText) {
    const std::string cp866_ju = "\x9E";                     // "Ю"
    const std::string cp866_otkaz = "\x8E\xE2\xAA\xA0\xA7";  // "Отказ"
    std::string long_err = std::string(600, 'X');
    for (int i = 0; i < 1400; ++i)
        long_err += cp866_ju;
    std::string ju1400;
    for (int i = 0; i < 1400; ++i)
        ju1400 += "Ю";

    struct Case {
        std::string out, err;
        std::string logged;  // after "PowerShell завершился с кодом 5: "
        std::string whole;   // written to standard error
    } cases[] = {
        // Cut by characters, not bytes: 100 of the X and all 1,400 two-byte letters.
        {"", " \r\n" + long_err + "\r\n", std::string(100, 'X') + ju1400, std::string(600, 'X') + ju1400},
        // Nothing on standard error: standard output is the text.
        {"  " + cp866_otkaz + "\r\n", "", "Отказ", "Отказ"},
        // Standard error wins over standard output.
        {"вывод", cp866_otkaz, "Отказ", "Отказ"},
    };
    for (const auto& c : cases) {
        stand_in("powershell", 5, c.out, c.err);
        LogCapture log;
        ::testing::internal::CaptureStderr();
        int code = run_ps("Get-Item x");
        std::string stderr_text = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 5);
        auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, Level::Error);
        EXPECT_EQ(records[0].message, "PowerShell завершился с кодом 5: " + c.logged);
        EXPECT_NE(stderr_text.find(c.whole + "\n"), std::string::npos);
    }
}

TEST_F(ServiceControl, SucceedingScriptLogsNothing) {
    stand_in("powershell", 0, "", "предупреждение");
    LogCapture log;
    EXPECT_EQ(run_ps("Get-Item x"), 0);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(ServiceControl, ServiceInstalledIsTheQueryAnsweringZero) {
    struct Case {
        bool have_schtasks;
        uint32_t code;
        bool installed;
    } cases[] = {{true, 0, true}, {true, 1, false}, {true, 5, false}, {false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "schtasks " << c.have_schtasks << " code " << c.code);
        std::filesystem::remove_all(bin());
        std::filesystem::create_directories(bin());
        if (c.have_schtasks) stand_in("schtasks", c.code, "ОШИБКА: задача не найдена");
        EXPECT_EQ(service_installed(), c.installed);
        if (c.have_schtasks) {
            EXPECT_EQ(calls(), (Calls{{"schtasks", "/Query", "/TN", "Kestrelink"}}));
        }
    }
}

TEST_F(ServiceControl, StartServiceReturnsTheCodeOfSchtasksRun) {
    stand_in("schtasks", 3);
    EXPECT_EQ(start_service(), 3);
    EXPECT_EQ(calls(), (Calls{{"schtasks", "/Run", "/TN", "Kestrelink"}}));
}

// On a computer without PowerShell and schtasks the commands fail at once with the system's
// reason instead of hanging or reporting success.
TEST_F(ServiceControl, WithoutTheWindowsToolsEveryChangeFailsQuickly) {
    std::filesystem::create_directories(tmp / "empty");
    env.set("PATH", (tmp / "empty").string());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_THROW(install_service(true), OsError);
    EXPECT_THROW(uninstall_service(), OsError);
    EXPECT_THROW(start_service(), OsError);
    EXPECT_FALSE(service_installed());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    try {
        install_service(true);
    } catch (const OsError& e) {
        EXPECT_NE(std::string(e.what()).find("powershell"), std::string::npos) << e.what();
    }
}

TEST(SelfCmd, IsTheProgramPathWithNoLeadingArguments) {
    auto [path, args] = self_cmd();
    EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(args.empty());
}

}  // namespace
}  // namespace kestrelink
