#include "client/ps.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>

#include "support/log_capture.h"
#include "support/process_watch.h"
#include "support/ps_literal.h"
#include "support/repeated.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/psq.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::StandInTools;

const std::string PREFIX = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $ErrorActionPreference='Stop'; ";

enum class Runner { Query, Change };

const char* name_of(Runner r) {
    return r == Runner::Query ? "_ps_json" : "_ps";
}

// The query's JSON, or the change's text as a JSON string, so one table holds both.
Json run(Runner r, const std::string& script) {
    return r == Runner::Query ? _ps_json(script) : Json(_ps(script));
}

std::string fixture(const std::string& name) {
    return test::read_file(std::filesystem::path(KL_SOURCE_DIR) / "tests/client/data" / name);
}

using test::repeated;

class PsRunner : public ::testing::Test {
protected:
    ~PsRunner() override { set_clock(nullptr); }

    // The message of the runtime error a run fails with ("<no error>" when it does not).
    std::string failure(Runner r, const std::string& script = "Get-Printer") {
        try {
            run(r, script);
        } catch (const RuntimeError& e) {
            return e.what();
        }
        return "<no error>";
    }

    test::TempDir tmp;
    test::ScopedEnv env;
    StandInTools tools{env, tmp / "bin"};
    test::LogCapture log;
    TestClock test_clock;
};

TEST_F(PsRunner, SucceedingScriptsGiveTheirOutput) {
    struct Case {
        Runner runner;
        std::string out, err;
        Json result;
    } cases[] = {
        // A query that matches nothing prints nothing: no value, not an error.
        {Runner::Query, "", "", nullptr},
        {Runner::Query, " \r\n\r\n", "", nullptr},
        {Runner::Query, "[\"HP Universal\",\"Кухня\"]\r\n", "", Json::array({"HP Universal", "Кухня"})},
        {Runner::Query, "\"Кухня’s\"", "", "Кухня’s"},
        {Runner::Query, "\"bad \xFF byte\"", "", "bad \uFFFD byte"},
        {Runner::Query, "{\"Name\":null}", "ПРЕДУПРЕЖДЕНИЕ: драйвер устарел", Json{{"Name", nullptr}}},
        {Runner::Change, "  готово\r\n\r\n", "", "  готово\r\n\r\n"},
        {Runner::Change, "", "ПРЕДУПРЕЖДЕНИЕ: порт уже есть", ""},
        {Runner::Change, "\xC3(", "", "\uFFFD("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << name_of(c.runner) << " out «" << c.out << "»");
        tools.answer("powershell", {.out = c.out, .err = c.err});
        try {
            EXPECT_EQ(run(c.runner, "Get-Printer"), c.result);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(PsRunner, FailingScriptsReportTheirFirstMeaningfulLine) {
    const std::string long_line = repeated("ж", 1000);
    const std::string skipped_only = "+ " + repeated("ы", 300) + "\r\n+ ~~~~\r\n~~~~\r\n" + repeated("+ x", 100);
    struct Case {
        Runner runner;
        std::string out, err;
        std::string message;
    } cases[] = {
        // Error records as Windows PowerShell writes them, English and Russian.
        {Runner::Query, "", fixture("error_record_en.txt"), "Get-Printer : The specified printer was not found."},
        {Runner::Change, "", fixture("error_record_ru.txt"),
         "Add-PrinterPort : Не удается создать порт принтера, так как он уже существует."},
        {Runner::Change, "", fixture("error_record_throw_ru.txt"), "Драйвер «HP LaserJet» не найден"},
        // Standard error wins; without it the cleaned output speaks.
        {Runner::Query, "вывод", "ошибка", "ошибка"},
        {Runner::Query, "\r\n  + x\r\n  Отказано в доступе  \r\n", "", "Отказано в доступе"},
        {Runner::Change, "\r\n  + x\r\n  Отказано в доступе  \r\n", "", "Отказано в доступе"},
        {Runner::Query, "вывод", " \r\n\t", "вывод"},
        // The change runner keeps the output as it came: blanks alone are the message.
        {Runner::Change, "   ", "", "   "},
        {Runner::Query, "   ", "", ""},
        // A script that fails silently.
        {Runner::Query, "", "", ""},
        {Runner::Change, "", "", ""},
        // Lines are trimmed before the skipped beginnings are looked for.
        {Runner::Query, "", "   + CategoryInfo : x\r\n\t~~~\r\nнастоящая", "настоящая"},
        {Runner::Query, "", "CategoryInfo: x\nFullyQualifiedErrorId: y\nAt line:1\nстрока:1\nпричина", "причина"},
        // Case matters: these are no position lines.
        {Runner::Query, "", "at line:1 char:5\r\nпричина", "at line:1 char:5"},
        {Runner::Query, "", "Строка:1 знак:5\r\nпричина", "Строка:1 знак:5"},
        {Runner::Query, "", "+x\r\nпричина", "+x"},
        // Every line break splits.
        {Runner::Query, "", "+ x\rпричина", "причина"},
        {Runner::Query, "", "+ x\nпричина", "причина"},
        {Runner::Query, "", "+ x\r\nпричина", "причина"},
        {Runner::Query, "", "+ x\u2028причина", "причина"},
        {Runner::Query, "", "+ x\u0085причина\u2029", "причина"},
        // Cuts count characters, not bytes.
        {Runner::Query, "", long_line + "\r\nвторая", repeated("ж", 400)},
        // Nothing but skipped lines: the whole text, each line break escaped on the one line.
        {Runner::Change, "", "\r\n" + skipped_only + "\r\n", one_line(cp_left(skipped_only, 400))},
        {Runner::Query, "", "Ошибка \xFF\xFE", "Ошибка \uFFFD\uFFFD"},
        // A driver another computer named, quoted by PowerShell: turned round, tagged and
        // coloured for a terminal, it shows as it was sent.
        {Runner::Change, "",
         "Add-PrinterDriver : Драйвер «KCOLB\u202E\x1b[31m\U000E0048\U000E0049» не найден.\r\n+ Add-PrinterDriver",
         "Add-PrinterDriver : Драйвер «KCOLB\\u202e\\x1b[31m\\U000e0048\\U000e0049» не найден."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << name_of(c.runner) << " err «" << c.err << "» out «" << c.out << "»");
        tools.answer("powershell", {.out = c.out, .err = c.err, .code = 1});
        EXPECT_EQ(failure(c.runner), c.message);
    }
    // The callers decide what a failure is worth logging.
    EXPECT_TRUE(log.records().empty());
}

// What a run can no longer show, because it trims the ends of its error text first; the text
// itself is escaped on its one line.
TEST(CleanPsError, WithNoMeaningfulLineGivesTheTextItself) {
    struct Case {
        std::string err, cleaned;
    } cases[] = {
        {"", ""},
        {"\r\n \r\n\t\u2028", "\\r\\n \\r\\n\\t\\u2028"},
        {"  + x\r\n  ~~~  ", "  + x\\r\\n  ~~~  "},
        {"\n" + repeated("~", 500), "\\n" + repeated("~", 399)},
        {"\n  Первая  \nвторая", "Первая"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_clean_ps_error(c.err), c.cleaned) << c.err;
}

// Every quote PowerShell knows is doubled, so the name is one literal to PowerShell and the
// rest of the script stays script.
TEST_F(PsRunner, ScriptReachesPowerShellAsOneArgumentWithItsLiteralsIntact) {
    const std::string name = "Кухня 'O'Brien' ‘a’ ‚b‛ $x `n \"q\"";
    const std::string before = "Get-Printer -Name ";
    const std::string after = " | Select-Object Name | ConvertTo-Json -Compress";
    for (Runner r : {Runner::Query, Runner::Change}) {
        SCOPED_TRACE(name_of(r));
        tools.forget_calls();
        tools.answer("powershell", {});
        run(r, before + _psq(name) + after);
        auto calls = tools.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].tool, "powershell");
        ASSERT_EQ(calls[0].args.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(calls[0].args.begin(), calls[0].args.begin() + 3),
                  (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command"}));
        const std::string& script = calls[0].args[3];
        ASSERT_TRUE(script.starts_with(PREFIX + before)) << script;
        auto literal = test::read_ps_literal(script, (PREFIX + before).size());
        ASSERT_TRUE(literal) << script;
        EXPECT_EQ(literal->value, name);
        EXPECT_EQ(script.substr(literal->end), after);
    }
}

TEST_F(PsRunner, OutputThatIsNoJsonFailsTheQueryAsSuch) {
    tools.answer("powershell", {.out = "Name\r\n----\r\nКухня\r\n"});
    EXPECT_THROW(_ps_json("Get-Printer"), ValidationError);
    EXPECT_EQ(_ps("Get-Printer"), "Name\r\n----\r\nКухня\r\n");
}

TEST_F(PsRunner, ChildThatOutlivesItsLimitIsKilledAndTheRunTimesOut) {
    // Each limit is cut short, though not below the time PowerShell takes to start and record its
    // call; a query then still ends well before the 600 s of a change would.
    set_clock(&test_clock);
    struct Case {
        Runner runner;
        std::chrono::seconds limit;
    } cases[] = {{Runner::Query, 180s}, {Runner::Change, 600s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.runner));
        test_clock.factor = test::factor_to_outlast_start(c.limit);
        tools.forget_calls();
        tools.answer("powershell", {.out = "[]", .hold = true});
        const auto start = std::chrono::steady_clock::now();
        // A handler of runtime errors lets the time-out pass.
        EXPECT_THROW(
            {
                try {
                    run(c.runner, "Get-Printer");
                } catch (const RuntimeError&) {
                }
            },
            TimeoutError);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, test_clock.scaled(c.limit));
        if (c.runner == Runner::Query) {
            EXPECT_LT(took, test_clock.scaled(600s));
        }
        auto calls = tools.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(test::running(calls[0].pid, calls[0].started));
        EXPECT_TRUE(test::wait_until([&] { return !test::group_running(calls[0].pid, calls[0].started); }));
    }
}

TEST_F(PsRunner, MissingPowerShellIsTheSystemsError) {
    env.set("PATH", (tmp / "bin").string());
    for (Runner r : {Runner::Query, Runner::Change}) {
        try {
            run(r, "Get-Printer");
            ADD_FAILURE() << name_of(r);
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, ENOENT) << name_of(r);
            EXPECT_NE(std::string(e.what()).find("powershell"), std::string::npos) << e.what();
        }
    }
}

TEST_F(PsRunner, MegabytesOnBothStreamsDoNotStallTheRun) {
    // A stall would end in the (shortened) time-out instead of the script's failure.
    test_clock.factor = 1.0 / 18;
    set_clock(&test_clock);
    tools.answer("powershell", {.out = repeated("в", 1 << 19), .err = repeated("ш", 1 << 19) + "\r\n", .code = 1});
    for (Runner r : {Runner::Query, Runner::Change})
        EXPECT_EQ(failure(r), repeated("ш", 400)) << name_of(r);
}

}  // namespace
}  // namespace kestrelink
