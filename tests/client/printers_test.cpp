#include "client/printers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "support/error_text.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/printer_records.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/http_client.h"
#include "util/zip.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::StandInTools;

// scripts() checks for this text and cuts it off by its length, so it has to match what the runner
// puts before a script to the byte.
const std::string PREFIX = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $ErrorActionPreference='Stop'; ";

// Looks before it adds, so a driver that is already there is left alone.
const std::string GENERIC_SCRIPT =
    "if (-not (Get-PrinterDriver -Name 'Generic / Text Only' -ErrorAction "
    "SilentlyContinue)) { Add-PrinterDriver -Name 'Generic / Text Only' }";

std::string port_script(const std::string& ip = "10.0.0.5", const std::string& port = "9101") {
    const std::string name = "'Kestrelink_" + ip + "_" + port + "'";
    return "if (-not (Get-PrinterPort -Name " + name + " -ErrorAction SilentlyContinue)) { Add-PrinterPort -Name " +
           name + " -PrinterHostAddress '" + ip + "' -PortNumber " + port + " }";
}

// The printer script of the title (as its literal and as the refusal shows it), the driver and
// the comment, on the port of 10.0.0.5:9101.
std::string printer_script(const std::string& title_literal, const std::string& refusal_title,
                           const std::string& driver, const std::string& comment) {
    // title_literal comes with its quotes and doubled apostrophes; refusal_title sits inside the
    // quoted text of the throw, so it must hold no apostrophe of its own. The check and the
    // Add-Printer are one script, hence one PowerShell call.
    return "if (Get-Printer -Name " + title_literal + " -ErrorAction SilentlyContinue) { throw 'Принтер с именем «" +
           refusal_title + "» уже есть' }; Add-Printer -Name " + title_literal + " -DriverName '" + driver +
           "' -PortName 'Kestrelink_10.0.0.5_9101' -Comment '" + comment + "'";
}

// Both tools succeed by default; a test overrides the answer only for the script it wants to fail
// or hang.
class PrintersTest : public ::testing::Test {
protected:
    PrintersTest() {
        env.set("ProgramData", (tmp / "pd").string());
        tools.answer("powershell", {});
        tools.answer("pnputil", {.out = "ok"});
    }
    // The destructor body runs before the members are destroyed, so the clock is reset while
    // test_clock still exists. Otherwise the global pointer would outlive the object.
    ~PrintersTest() override { set_clock(nullptr); }

    // The scripts PowerShell ran, without the runner's prefix.
    std::vector<std::string> scripts() const {
        // Keeps the order of the calls and passes over pnputil, so a test that cares about pnputil
        // looks at tools.calls() itself. A script shorter than the prefix makes substr throw after
        // the failed expectation.
        std::vector<std::string> out;
        for (const auto& c : tools.calls()) {
            if (c.tool != "powershell") continue;
            EXPECT_TRUE(c.script.starts_with(PREFIX));
            out.push_back(c.script.substr(PREFIX.size()));
        }
        return out;
    }

    // Declaration order matters: tools is built from env and tmp, so these come first and are
    // destroyed after it.
    test::TempDir tmp;
    test::ScopedEnv env;
    StandInTools tools{env, tmp / "bin"};
    test::LogCapture log;
    // Has no effect until a test passes it to set_clock.
    TestClock test_clock;
};

// Gives a fresh object on each call, so a case can change or erase keys without touching the next
// one.
Json install_spec() {
    return to_json(test::install_job());
}

// The scripts of every mode, byte for byte, for a title with an apostrophe and a typographic
// one: the literals double them, the refusal text leaves them out.
TEST_F(PrintersTest, GoldenInstallScriptsPerMode) {
    const std::string title = "Кухня O'Brien’s";
    const std::string literal = "'Кухня O''Brien’’s'";
    const std::string refusal = "Кухня OBriens";
    const std::string comment = "Kestrelink: Склад на KASSA-1";
    struct Case {
        // An empty optional leaves the key of install_spec() as it is, which is a different case
        // from setting it to an empty string.
        std::optional<std::string> mode, driver;
        std::vector<std::string> scripts;
        std::string used;
    } cases[] = {
        {"local",
         "HP Universal",
         {port_script(), printer_script(literal, refusal, "HP Universal", comment)},
         "HP Universal"},
        {"local", "", {GENERIC_SCRIPT, port_script(), printer_script(literal, refusal, GENERIC, comment)}, GENERIC},
        {std::nullopt,
         std::nullopt,
         {GENERIC_SCRIPT, port_script(), printer_script(literal, refusal, GENERIC, comment)},
         GENERIC},
        {"other",
         GENERIC,
         {GENERIC_SCRIPT, port_script(), printer_script(literal, refusal, GENERIC, comment)},
         GENERIC},
        {"other", "Zebra ZPL", {port_script(), printer_script(literal, refusal, "Zebra ZPL", comment)}, "Zebra ZPL"},
        {"Local", "", {GENERIC_SCRIPT, port_script(), printer_script(literal, refusal, GENERIC, comment)}, GENERIC},
    };
    // What decides about the Generic script in this table is the resulting driver, not the mode:
    // "other" with GENERIC runs three scripts, "other" with "Zebra ZPL" two. An empty driver ends
    // up as GENERIC.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode.value_or("<none>") + " / " + c.driver.value_or("<none>"));
        tools.forget_calls();
        Json spec = install_spec();
        spec["title"] = title;
        if (c.mode) spec["driver_mode"] = *c.mode;
        if (c.driver) spec["driver"] = *c.driver;
        EXPECT_EQ(add_printer(spec), (Json{{"ok", true}, {"title", title}, {"driver", c.used}}));
        EXPECT_EQ(scripts(), c.scripts);
        EXPECT_TRUE(
            log.has(Level::Info, "Установлен принтер «" + title + "» → 10.0.0.5:9101, драйвер «" + c.used + "»"));
    }
}

// Mode "server" takes the driver from the other computer, Generic included, and runs no
// Generic script.
TEST_F(PrintersTest, ServerModeInstallsThePackageFirst) {
    // Plays the other computer that hands out the driver package.
    test::HttpTestServer server;
    test::write_file(tmp / "x.inf", "[Version]");
    write_zip((tmp / "p.zip").string(), {{"x.inf", (tmp / "x.inf").string()}});
    test::HttpTestServer::Reply r{200, test::read_file(tmp / "p.zip")};
    // The header names the .inf inside the archive. The reply is registered under the exact
    // request target, in which the spaces of the driver name are %20 and the slash stays as it is.
    r.headers = {{"X-Inf", "x.inf"}};
    server.set("/api/driver?name=Generic%20/%20Text%20Only", r);
    // The ip serves twice, as the printer's address and as the host the package is fetched from,
    // with "panel" as the HTTP port. There is no "host", so the comment below falls back to
    // 127.0.0.1.
    Json spec{{"ip", "127.0.0.1"}, {"panel", server.port()},  {"port", 9101},     {"name", "Склад"},
              {"title", "Склад"},  {"driver_mode", "server"}, {"driver", GENERIC}};
    EXPECT_EQ(add_printer(spec), (Json{{"ok", true}, {"title", "Склад"}, {"driver", GENERIC}}));
    const std::string pname = "'Kestrelink_127.0.0.1_9101'";
    // The driver is added without the Get-PrinterDriver check that GENERIC_SCRIPT makes.
    EXPECT_EQ(scripts(), (std::vector<std::string>{
                             "Add-PrinterDriver -Name 'Generic / Text Only'", port_script("127.0.0.1"),
                             "if (Get-Printer -Name 'Склад' -ErrorAction SilentlyContinue) { throw 'Принтер с "
                             "именем «Склад» уже есть' }; Add-Printer -Name 'Склад' -DriverName 'Generic / Text "
                             "Only' -PortName " +
                                 pname + " -Comment 'Kestrelink: Склад на 127.0.0.1'"}));
    // scripts() leaves pnputil out, so its place before the first PowerShell call is checked here.
    EXPECT_EQ(tools.calls()[0].tool, "pnputil");

    // Its failures end the installation before the port.
    tools.forget_calls();
    // The server has no reply registered for this name, so the download fails and not even pnputil
    // is started.
    spec["driver"] = "Нет такого";
    EXPECT_THROW(add_printer(spec), HttpStatusError);
    EXPECT_TRUE(tools.calls().empty());
}

// An empty title is the default name of the server's printer and host (the ip when the host is
// missing or empty); the comment names the same host.
TEST_F(PrintersTest, TitleAndCommentDefaults) {
    struct Case {
        Json title, host;
        std::string want, comment;
    } cases[] = {
        {"", "KASSA-1", "Склад (KASSA-1)", "Склад на KASSA-1"},
        {nullptr, "", "Склад (10.0.0.5)", "Склад на 10.0.0.5"},
        {"Мой", nullptr, "Мой", "Склад на 10.0.0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        tools.forget_calls();
        Json spec = install_spec();
        // Erased first, so that a null host in the table really means a missing key.
        spec.erase("host");
        if (!c.title.is_null()) spec["title"] = c.title;
        if (!c.host.is_null()) spec["host"] = c.host;
        spec["driver"] = "HP";
        EXPECT_EQ(add_printer(spec)["title"], c.want);
        EXPECT_EQ(scripts().back(), printer_script("'" + c.want + "'", c.want, "HP", "Kestrelink: " + c.comment));
    }
}

// The port's integer value, in the scripts as plain digits.
TEST_F(PrintersTest, PortIsAWholeNumber) {
    struct Case {
        Json port;
        std::string digits;  // "": ValidationError before any script
    } cases[] = {{9101, "9101"}, {"9101", "9101"}, {" 9101 ", "9101"}, {9101.7, "9101"}, {"91x", ""}, {"", ""}};
    // Text may have blanks around the number, and a fraction is cut off, not rounded: 9101.7 gives
    // 9101. Text that is no number, the empty string included, is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port.dump());
        tools.forget_calls();
        Json spec = install_spec();
        spec["port"] = c.port;
        spec["driver"] = "HP";
        if (c.digits.empty()) {
            EXPECT_THROW(add_printer(spec), ValidationError);
            EXPECT_TRUE(tools.calls().empty());
            continue;
        }
        add_printer(spec);
        // The port script is the first one only because the driver "HP" needs no Generic script
        // before it.
        EXPECT_EQ(scripts().front(), port_script("10.0.0.5", c.digits));
        EXPECT_TRUE(log.has(Level::Info, "→ 10.0.0.5:" + c.digits + ", драйвер «HP»"));
    }
}

// "name" is needed for the default title, or else only for the comment: then the driver and
// the port are in place when it is found missing.
TEST_F(PrintersTest, MissingKeys) {
    struct Case {
        Json spec;
        std::string key;
        size_t scripts_run;
    } cases[] = {
        {Json::object(), "'ip'", 0},
        {{{"ip", "10.0.0.5"}}, "'port'", 0},
        {{{"ip", "10.0.0.5"}, {"port", 9101}}, "'name'", 0},
        {{{"ip", "10.0.0.5"}, {"port", 9101}, {"title", ""}}, "'name'", 0},
        {{{"ip", "10.0.0.5"}, {"port", 9101}, {"title", "Касса"}}, "'name'", 2},
    };
    // The keys are missed in the order ip, port, name, and the error text is the quoted key. The
    // last case has a title, so the Generic and port scripts have run, two in all, before the
    // comment asks for the name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.dump());
        tools.forget_calls();
        EXPECT_EQ(test::error_text<LookupError>([&] { add_printer(c.spec); }), c.key);
        EXPECT_EQ(scripts().size(), c.scripts_run);
    }
    // A port name alone does not make up for the missing title.
    EXPECT_EQ(test::error_text<LookupError>([] {
                  remove_printer(Json{{"port_name", "Kestrelink_10.0.0.5_9101"}});
              }),
              "'title'");
}

// A title that exists: the refusal comes after the driver and the port, which stay.
TEST_F(PrintersTest, ExistingTitleIsRefusedAfterDriverAndPort) {
    // The pattern matches the printer script alone: the other two contain "Get-PrinterDriver
    // -Name" and "Get-PrinterPort -Name", where "Get-Printer" is not followed by a space.
    tools.answer_when("powershell", "Get-Printer -Name",
                      {.err = "Принтер с именем «Кухня OBriens» уже есть\r\nстрока:1 знак:1\r\n"
                              "+ if (Get-Printer -Name 'Кухня O''Brien’’s'\r\n",
                       .code = 1});
    Json spec = install_spec();
    spec["title"] = "Кухня O'Brien’s";
    // Only the first line of the error output becomes the message; the position lines after it are
    // dropped.
    EXPECT_EQ(test::error_text<RuntimeError>([&] { add_printer(spec); }), "Принтер с именем «Кухня OBriens» уже есть");
    EXPECT_EQ(scripts().size(), 3u);
    EXPECT_FALSE(log.has("Установлен"));
}

// The Generic script's runtime failure is a warning; a time-out or a missing PowerShell is not.
TEST_F(PrintersTest, GenericScriptFailures) {
    Json spec = install_spec();
    tools.answer_when("powershell", "Get-PrinterDriver",
                      {.err = "Add-PrinterDriver : Драйвер не найден.\r\n+ CategoryInfo : x\r\n", .code = 1});
    // The installation goes on to the port and the printer, and the result still names the driver.
    EXPECT_EQ(add_printer(spec)["driver"], GENERIC);
    EXPECT_TRUE(log.has(Level::Warning, "Generic / Text Only: Add-PrinterDriver : Драйвер не найден."));
    EXPECT_EQ(scripts().size(), 3u);

    // 600 s cut short, though not below the time PowerShell takes to start and record its call.
    test_clock.factor = test::factor_to_outlast_start(600s);
    set_clock(&test_clock);
    // PowerShell is set up anew, so that the held answer below takes the place of the failing one
    // above.
    tools.remove("powershell");
    tools.answer("powershell", {});
    tools.forget_calls();
    tools.answer_when("powershell", "Get-PrinterDriver", {.hold = true});
    EXPECT_THROW(add_printer(spec), TimeoutError);
    // The time-out ends the installation at the driver, before the port script.
    EXPECT_EQ(scripts().size(), 1u);
    tools.release();

    tools.remove("powershell");
    EXPECT_THROW(add_printer(spec), OsError);
}

TEST_F(PrintersTest, Removal) {
    const std::string remove = "Remove-Printer -Name 'Кухня O''Brien’’s'";
    // The port goes only when no remaining printer uses it, and this is asked after a pause of 800
    // ms.
    const std::string port =
        "Start-Sleep -Milliseconds 800; if (-not (Get-Printer | Where-Object PortName -eq "
        "'Kestrelink_10.0.0.5_9101')) { Remove-PrinterPort -Name 'Kestrelink_10.0.0.5_9101' "
        "-ErrorAction SilentlyContinue }";
    struct Case {
        std::string what;
        Json port_name;
        std::optional<StandInTools::Answer> printer_answer, port_answer;
        std::vector<std::string> scripts;
        std::string error = "";  // of a RuntimeError
    } cases[] = {
        {"with its port", "Kestrelink_10.0.0.5_9101", std::nullopt, std::nullopt, {remove, port}},
        {"without a port", nullptr, std::nullopt, std::nullopt, {remove}},
        {"empty port", "", std::nullopt, std::nullopt, {remove}},
        {"port removal fails",
         "Kestrelink_10.0.0.5_9101",
         std::nullopt,
         StandInTools::Answer{.err = "Порт занят", .code = 1},
         {remove, port}},
        {"no such printer",
         "Kestrelink_10.0.0.5_9101",
         StandInTools::Answer{.err = "Remove-Printer : Принтер не найден.\r\n+ CategoryInfo : x\r\n", .code = 1},
         std::nullopt,
         {remove},
         "Remove-Printer : Принтер не найден."},
    };
    // A failed printer removal keeps the port script from running, whereas a failed port removal
    // still counts as success. A null or empty port name leaves just the first script.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools.remove("powershell");
        tools.answer("powershell", {});
        tools.forget_calls();
        if (c.printer_answer) tools.answer_when("powershell", "Remove-Printer -Name", *c.printer_answer);
        if (c.port_answer) tools.answer_when("powershell", "Start-Sleep", *c.port_answer);
        // A capture of its own for each case, so the record counts below do not include earlier
        // cases.
        test::LogCapture records;
        Json spec{{"title", "Кухня O'Brien’s"}};
        if (!c.port_name.is_null()) spec["port_name"] = c.port_name;
        if (c.error.empty()) {
            EXPECT_EQ(remove_printer(spec), (Json{{"ok", true}}));
            // Exactly one record, so a port that could not be removed leaves no warning behind.
            EXPECT_EQ(records.records().size(), 1u);
            EXPECT_TRUE(records.has(Level::Info, "Удалён принтер «Кухня O'Brien’s»"));
        } else {
            EXPECT_EQ(test::error_text<RuntimeError>([&] { remove_printer(spec); }), c.error);
            EXPECT_TRUE(records.records().empty());
        }
        EXPECT_EQ(scripts(), c.scripts);
    }
}

}  // namespace
}  // namespace kestrelink
