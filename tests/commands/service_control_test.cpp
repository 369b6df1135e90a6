#include "commands/service_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "fakes/fake_ownership.h"
#include "folders/folders.h"
#include "platform/self.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/json.h"

namespace kestrelink {
namespace {

using test::LogCapture;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using Calls = std::vector<std::vector<std::string>>;

const std::string PROGRAM = "C:\\Program Files\\Печать O'Neil\\kestrelink.exe";

struct FixedSelf : platform::Self {
    std::string path = PROGRAM;
    std::string executable_path() override { return path; }
};

class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("KESTRELINK_DIR", (tmp / "data").string());
        platform::set_self(&self);
    }
    void TearDown() override { platform::set_self(nullptr); }

    void stand_in(const std::string& tool, uint32_t code = 0, const std::string& out = "",
                  const std::string& err = "") {
        tools.answer(tool, {.out = out, .err = err, .code = code});
    }

    // Each call as its tool's name and arguments, in the order they started.
    Calls calls() const {
        Calls all;
        for (const auto& call : tools.calls()) {
            std::vector<std::string> argv{call.tool};
            argv.insert(argv.end(), call.args.begin(), call.args.end());
            all.push_back(argv);
        }
        return all;
    }

    // The script of call `i`, after checking how PowerShell was started.
    std::string script_of(size_t i) const {
        const std::vector<std::string> argv = calls().at(i);
        EXPECT_EQ(argv.size(), 7u);
        if (argv.size() != 7) return "";
        EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 6),
                  (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive", "-OutputFormat", "Text",
                                            "-EncodedCommand"}));
        // The stand-in decodes the base64 of UTF-16LE as PowerShell would.
        return tools.calls().at(i).script;
    }

    static std::string expected(const std::string& name) {
        return read_file(std::filesystem::path(KL_SOURCE_DIR) / "tests/commands/data" / name);
    }

    TempDir tmp;
    ScopedEnv env;
    test::StandInTools tools{env, tmp / "bin"};
    FixedSelf self;
    test::FakeOwnership own;  // every entry of the program's path: administrators' alone
};

TEST_F(ServiceControl, InstallRunsTheTaskAndRuleScriptWithEveryValueQuoted) {
    stand_in("powershell");
    stand_in("schtasks");
    EXPECT_EQ(install_service(false), 0);
    Calls c = calls();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(script_of(0), expected("install_script.txt"));
}

// The shared folders are closed first, without purge; whatever becomes of that, the task and
// the rule are removed and the removal's code is the result.
TEST_F(ServiceControl, UninstallClosesTheFoldersThenRunsItsScriptAndPassesItsCodeOn) {
    const Json folders = {{"Фото",
                           {{"path", (tmp / "Фото").string()},
                            {"rights", "read"},
                            {"code", ""},
                            {"grants", {{"0123456789abcdef", {{"t", "07.03.2025 14:05"}}}}}}}};
    const Json client = {{"host", "PC-2"}, {"ip", "10.0.0.2"}, {"seen", "07.03.2025 14:05"}};
    struct Case {
        const char* what;
        Json record;
        uint32_t code;
        size_t runs;
        std::string logged;  // the one line at ERROR, if any
    } cases[] = {
        {"both succeed", client, 0, 2, ""},
        {"both fail", client, 1, 2, "Папки при выключении раздачи: Stop-ScheduledTask : no task"},
        {"a record without its account", client, 0, 1, "Папки: 'account'"},
    };
    cases[0].record["account"] = cases[1].record["account"] = "klc_0123456789";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tools.forget_calls();
        test::write_file(tmp / "data" / "config.json",
                         json_dump(Json{{"folders", folders}, {"folder_clients", {{"0123456789abcdef", c.record}}}}));
        const std::string file = read_file(tmp / "data" / "config.json");
        stand_in("powershell", c.code, "", c.code ? "Stop-ScheduledTask : no task" : "");
        LogCapture log;
        ::testing::internal::CaptureStderr();
        const OwnFolder data = OwnFolder::open((tmp / "data").string());
        EXPECT_EQ(uninstall_service(&data), static_cast<int>(c.code));
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(calls().size(), c.runs);
        if (c.runs == 2) {
            const std::string folders_script = script_of(0);
            EXPECT_NE(folders_script.find("Disable-LocalUser -Name 'klc_0123456789'"), std::string::npos);
            EXPECT_NE(folders_script.find(Folders::_ps_firewall(false)), std::string::npos);
        }
        EXPECT_EQ(script_of(c.runs - 1), expected("uninstall_script.txt"));
        EXPECT_EQ(log.has(Level::Error, c.logged), !c.logged.empty());
        EXPECT_EQ(read_file(tmp / "data" / "config.json"), file);  // the records stay for a later service
    }
}

// A role that could not hold its data folder closes no folder (nothing of the program's own is
// read by its name), says so, and still takes the task away.
TEST_F(ServiceControl, UninstallWithoutItsDataFolderClosesNoFolderAndStillRemovesTheTask) {
    stand_in("powershell", 0, "", "");
    LogCapture log;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(uninstall_service(nullptr), 0);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(script_of(0), expected("uninstall_script.txt"));
    EXPECT_TRUE(log.has(Level::Error, "Папки: папка данных не открыта, общие папки не закрыты"));
}

// A program that someone without administrator rights may replace, beside which they may put a
// library, or whose folder or a folder above it they may rename and put their own in its place,
// would run as SYSTEM: nothing is registered, nothing started, and the refusal names what is open
// to them. Adding folders to C:\, as every signed-in user may, replaces nothing on the way.
TEST_F(ServiceControl, InstallRefusesAProgramOnAPathThatUsersMayChange) {
    using Others = test::FakeOwnership::Others;
    const std::string folder = "C:\\Program Files\\Печать O'Neil";
    const struct {
        const char* what;
        std::string program;
        std::map<std::string, Others> on_path;
        std::string open;  // named in the refusal; empty: installed
    } cases[] = {
        {"under Program Files", "C:\\Program Files\\Kestrelink\\kestrelink.exe", {{"C:\\", Others::add}}, ""},
        {"C:\\Kestrelink protected by its administrator",
         "C:\\Kestrelink\\kestrelink.exe",
         {{"C:\\", Others::add}},
         ""},
        {"C:\\Tools open to Authenticated Users above a protected folder",
         "C:\\Tools\\Kestrelink\\kestrelink.exe",
         {{"C:\\", Others::add}, {"C:\\Tools", Others::change}},
         "C:\\Tools"},
        {"under a user's profile",
         "C:\\Users\\anna\\Kestrelink\\kestrelink.exe",
         {{"C:\\", Others::add}, {"C:\\Users\\anna", Others::change}},
         "C:\\Users\\anna"},
        {"through a junction a user made in C:\\",
         "C:\\Kestrelink\\kestrelink.exe",
         {{"C:\\", Others::add}, {"C:\\Kestrelink", Others::link}},
         "C:\\Kestrelink"},
        {"a folder where users may put a library",
         "D:\\Kestrelink\\kestrelink.exe",
         {{"D:\\Kestrelink", Others::add}},
         "D:\\Kestrelink"},
        {"at the root of C:\\, where users may add", "C:\\kestrelink.exe", {{"C:\\", Others::add}}, "C:\\"},
        {"the program itself", PROGRAM, {{PROGRAM, Others::change}}, PROGRAM},
        {"the program's folder", PROGRAM, {{folder, Others::change}}, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tools.forget_calls();
        stand_in("powershell");
        stand_in("schtasks");
        self.path = c.program;
        own.on_path = c.on_path;
        LogCapture log;
        ::testing::internal::CaptureStderr();
        const int code = install_service(true);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.open.empty()) {
            EXPECT_EQ(code, 0);
            ASSERT_EQ(calls().size(), 2u);
            EXPECT_NE(script_of(0).find("-Execute '" + c.program + "'"), std::string::npos);
            EXPECT_TRUE(log.records().empty());
            continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(calls().empty());
        const std::string text = "Служба не установлена: «" + c.open +
                                 "» может изменить пользователь без прав администратора. Распакуйте программу в "
                                 "папку, которую меняют только администраторы (например, C:\\Program "
                                 "Files\\Kestrelink), и установите службу оттуда.";
        EXPECT_NE(err.find(text + "\n"), std::string::npos) << err;
        EXPECT_TRUE(log.has(Level::Error, text));
    }
}

// Every entry is asked about once, as what it is to the program, up to the root of its drive or
// share; a POSIX path up to "/".
TEST_F(ServiceControl, InstallAsksAboutEachEntryUpToTheRoot) {
    using OnPath = test::FakeOwnership::OnPath;
    using Asked = std::vector<std::pair<std::string, OnPath>>;
    const struct {
        std::string program;
        Asked asked;
    } cases[] = {
        {PROGRAM,
         {{PROGRAM, OnPath::program},
          {"C:\\Program Files\\Печать O'Neil", OnPath::program_folder},
          {"C:\\Program Files", OnPath::above},
          {"C:\\", OnPath::above}}},
        {"\\\\srv\\share\\kl\\kestrelink.exe",
         {{"\\\\srv\\share\\kl\\kestrelink.exe", OnPath::program},
          {"\\\\srv\\share\\kl", OnPath::program_folder},
          {"\\\\srv\\share\\", OnPath::above}}},
        {"/opt/kl/kestrelink",
         {{"/opt/kl/kestrelink", OnPath::program},
          {"/opt/kl", OnPath::program_folder},
          {"/opt", OnPath::above},
          {"/", OnPath::above}}},
    };
    stand_in("powershell");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        self.path = c.program;
        const size_t before = own.asked_on_path().size();
        EXPECT_EQ(install_service(false), 0);
        const Asked all = own.asked_on_path();
        EXPECT_EQ(Asked(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.asked);
    }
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
        tools.forget_calls();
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
        tools.forget_calls();
        tools.remove("schtasks");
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
    EXPECT_THROW(uninstall_service(nullptr), OsError);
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
