#include "client/installed.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/text.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using test::StandInTools;

// UTF-8 output keeps Cyrillic names intact on the way to the JSON parser. 'Stop' turns a cmdlet's
// error into one that ends the script, so a failure is not mistaken for an empty list.
const std::string PREFIX = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; $ErrorActionPreference='Stop'; ";
// Piping unrolls the array in spite of the @( ): one driver prints as a bare string, none prints
// nothing at all. The table below therefore has a case for each of these shapes.
const std::string DRIVERS_SCRIPT =
    "@(Get-PrinterDriver | Select-Object -ExpandProperty Name | Sort-Object -Unique) | ConvertTo-Json -Compress";
// PowerShell's -like ignores case, so a port spelled in capitals passes this filter too and has
// its own case below.
const std::string PRINTERS_SCRIPT =
    "@(Get-Printer | Where-Object PortName -like 'Kestrelink_*' | Select-Object Name,PortName,DriverName) | "
    "ConvertTo-Json -Compress";

enum class List { Drivers, Printers };

// Brings both functions to one type, so a single table can hold the expected results: an array of
// names for drivers, an object keyed by port for printers.
Json list(List which) {
    return which == List::Drivers ? Json(local_drivers()) : installed();
}

class InstalledLists : public ::testing::Test {
protected:
    // The destructor's body runs before the members go, so the program's clock no longer points at
    // test_clock when that is destroyed.
    ~InstalledLists() override { set_clock(nullptr); }

    test::TempDir tmp;
    test::ScopedEnv env;
    // Declared after `env` and `tmp`, which it uses, and so destroyed before them.
    StandInTools tools{env, tmp / "bin"};
    TestClock test_clock;
};

// A failure must give an empty result of the right type and one log line, while an honest empty
// answer gives the same result and no line. One bad item spoils the whole answer: `["HP",null]`
// yields no drivers, not just HP. Of two printers on one port the later one wins, so C replaces A,
// and its null driver is kept.
TEST_F(InstalledLists, AnswersOfPowerShellBecomeListsAndFailuresEmptyOnesWithOneLogLine) {
    // The two empty results differ in type, an array and an object, and the comparison would fail
    // if one stood for the other.
    const Json none_drivers = Json::array();
    const Json none_printers = Json::object();
    const std::string odd_drivers = "Список драйверов: неожиданный ответ PowerShell: ";
    const std::string odd_printers = "Список принтеров: неожиданный ответ PowerShell: ";
    const std::string missing = StandInTools::MISSING_PROGRAM;
    struct Case {
        const char* what;
        List which;
        bool have_powershell;
        StandInTools::Answer answer;
        Json result;
        std::string logged;  // start of the one ERROR line; "" for none
    } cases[] = {
        {"one driver",
         List::Drivers,
         true,
         {.out = "\"Microsoft Print To PDF\"\r\n"},
         Json::array({"Microsoft Print To PDF"}),
         ""},
        {"two drivers",
         List::Drivers,
         true,
         {.out = "[\"HP Universal Printing PCL 6\",\"Microsoft Print To PDF\"]"},
         Json::array({"HP Universal Printing PCL 6", "Microsoft Print To PDF"}),
         ""},
        {"no driver", List::Drivers, true, {.out = ""}, none_drivers, ""},
        {"an empty list", List::Drivers, true, {.out = "[]"}, none_drivers, ""},
        {"one printer",
         List::Printers,
         true,
         {.out = "{\"Name\":\"Кухня (OFFICE-1)\",\"PortName\":\"Kestrelink_192.168.1.20_9101\",\"DriverName\":\"HP\"}"},
         Json{{"Kestrelink_192.168.1.20_9101", {{"name", "Кухня (OFFICE-1)"}, {"driver", "HP"}}}},
         ""},
        {"a port in capitals",
         List::Printers,
         true,
         {.out = "[{\"Name\":\"A\",\"PortName\":\"KESTRELINK_10.0.0.5_9100\",\"DriverName\":\"D\"}]"},
         Json{{"KESTRELINK_10.0.0.5_9100", {{"name", "A"}, {"driver", "D"}}}},
         ""},
        {"two printers on one port",
         List::Printers,
         true,
         {.out = "[{\"Name\":\"A\",\"PortName\":\"Kestrelink_10.0.0.5_9100\",\"DriverName\":\"D\"},"
                 "{\"Name\":\"B\",\"PortName\":\"Kestrelink_10.0.0.6_9100\",\"DriverName\":\"D\"},"
                 "{\"Name\":\"C\",\"PortName\":\"Kestrelink_10.0.0.5_9100\",\"DriverName\":null}]"},
         Json{{"Kestrelink_10.0.0.5_9100", {{"name", "C"}, {"driver", nullptr}}},
              {"Kestrelink_10.0.0.6_9100", {{"name", "B"}, {"driver", "D"}}}},
         ""},
        {"no printer", List::Printers, true, {.out = ""}, none_printers, ""},
        {"no PowerShell", List::Drivers, false, {}, none_drivers, "Список драйверов: " + missing},
        {"no PowerShell", List::Printers, false, {}, none_printers, "Список принтеров: " + missing},
        {"a failing cmdlet",
         List::Drivers,
         true,
         {.err = "Get-PrinterDriver : Отказано в доступе.\r\n    + CategoryInfo : x\r\n", .code = 1},
         none_drivers,
         "Список драйверов: Get-PrinterDriver : Отказано в доступе."},
        {"a failing cmdlet",
         List::Printers,
         true,
         {.err = "Служба диспетчера печати не запущена.", .code = 1},
         none_printers,
         "Список принтеров: Служба диспетчера печати не запущена."},
        {"a hanging PowerShell",
         List::Drivers,
         true,
         {.hold = true},
         none_drivers,
         "Список драйверов: «powershell» не завершился за 180 с"},
        {"a hanging PowerShell",
         List::Printers,
         true,
         {.hold = true},
         none_printers,
         "Список принтеров: «powershell» не завершился за 180 с"},
        {"no JSON", List::Drivers, true, {.out = "Name\r\n----\r\nHP"}, none_drivers, "Список драйверов: "},
        {"no JSON", List::Printers, true, {.out = "{"}, none_printers, "Список принтеров: "},
        // Shapes the scripts never print.
        {"a number", List::Drivers, true, {.out = "5"}, none_drivers, odd_drivers},
        {"an object", List::Drivers, true, {.out = "{\"Name\":\"HP\"}"}, none_drivers, odd_drivers},
        {"a name that is no text", List::Drivers, true, {.out = "[\"HP\",null]"}, none_drivers, odd_drivers},
        {"a text", List::Printers, true, {.out = "\"Kestrelink_10.0.0.5_9100\""}, none_printers, odd_printers},
        {"an item that is no object",
         List::Printers,
         true,
         {.out = "[{\"Name\":\"A\",\"PortName\":\"Kestrelink_1_1\",\"DriverName\":\"D\"},1]"},
         none_printers,
         odd_printers},
        {"a port that is no text",
         List::Printers,
         true,
         {.out = "{\"Name\":\"A\",\"PortName\":5,\"DriverName\":\"D\"}"},
         none_printers,
         odd_printers},
        {"no port",
         List::Printers,
         true,
         {.out = "{\"Name\":\"A\",\"DriverName\":\"D\"}"},
         none_printers,
         odd_printers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << (c.which == List::Drivers ? " (drivers)" : " (printers)"));
        // Leaves only this row's calls on record, so that the count of one below holds for each
        // row.
        tools.forget_calls();
        if (c.have_powershell)
            tools.answer("powershell", c.answer);
        else
            tools.remove("powershell");
        // A hanging PowerShell's 180 s limit is cut short, though not below the time it takes to
        // start and record its call.
        test_clock.factor = c.answer.hold ? test::factor_to_outlast_start(180s) : 1.0;
        // Set after the factor is chosen; rows that do not hang run at factor 1.0, so a row after
        // a hanging one is not hurried.
        set_clock(&test_clock);
        // Made anew in each row, so lines logged by earlier rows are not counted.
        test::LogCapture log;

        EXPECT_EQ(list(c.which), c.result);

        auto records = log.records();
        // An ASSERT, because records[0] below must exist; a wrong count ends the whole test, not
        // just this row.
        ASSERT_EQ(records.size(), c.logged.empty() ? 0u : 1u);
        if (!c.logged.empty()) {
            EXPECT_EQ(records[0].level, Level::Error);
            // Only the beginning is compared, since what follows can be the parser's own words or
            // the odd answer itself.
            EXPECT_TRUE(records[0].message.starts_with(c.logged)) << records[0].message;
        }
        if (c.have_powershell) {
            auto calls = tools.calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].script, PREFIX + (c.which == List::Drivers ? DRIVERS_SCRIPT : PRINTERS_SCRIPT));
        }
    }
}

// The window asks for both lists on worker threads at once.
TEST_F(InstalledLists, BothListsRunAtOnce) {
    // The answer is picked by a piece of the script. The space after "Get-Printer" in the second
    // one matters: without it the text would match "Get-PrinterDriver" as well.
    tools.answer_when("powershell", "Get-PrinterDriver", {.out = "\"HP\"", .hold = true});
    tools.answer_when(
        "powershell", "Get-Printer ",
        {.out = "{\"Name\":\"A\",\"PortName\":\"Kestrelink_10.0.0.5_9100\",\"DriverName\":\"HP\"}", .hold = true});
    // Each variable is written by one thread and read only after the joins, so no lock is needed.
    std::vector<std::string> drivers;
    Json printers;
    std::thread a([&] { drivers = local_drivers(); });
    std::thread b([&] { printers = installed(); });
    // Both calls must be held at the same moment; if one waited for the other, the second would
    // never start. EXPECT and not ASSERT, because leaving the test with unjoined threads would
    // terminate the program.
    EXPECT_TRUE(tools.wait_held(2));
    tools.release();
    a.join();
    b.join();
    EXPECT_EQ(drivers, std::vector<std::string>{"HP"});
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(printers, (Json{{"Kestrelink_10.0.0.5_9100", {{"name", "A"}, {"driver", "HP"}}}}));
}

// Commas, exclamation marks, backslashes and quotes become one space each in the name, and the
// comma and quote cases show the same for the host; a slash stays. The six signs of the third case
// and the space before the bracket make seven spaces. The title is cut at 200 characters after
// joining: 196 letters plus " (host)" would be 203, so it ends in " (ho".
TEST(InstalledNames, PortNameAndDefaultPrinterName) {
    EXPECT_EQ(port_name("10.0.0.5", 9100), "Kestrelink_10.0.0.5_9100");
    EXPECT_EQ(port_name("192.168.1.20", 9101), "Kestrelink_192.168.1.20_9101");

    // Alternates one-byte and two-byte letters, 250 letters in 375 bytes, so a limit counted in
    // bytes would cut elsewhere than one counted in letters. The name alone passes the limit, and
    // nothing of the host is left.
    std::string name250;
    for (int i = 0; i < 250; ++i)
        name250 += i % 2 ? "ё" : "z";
    struct Case {
        std::string name, host, title;
    } cases[] = {
        {"Кухня, чеки!", "OFFICE-1", "Кухня  чеки  (OFFICE-1)"},
        {"A\\B", "srv", "A B (srv)"},
        {"!!,,\\\\", "h", "       (h)"},
        {"Чеки\" /n \"Другой", "PEER\"", "Чеки  /n  Другой (PEER )"},
        {"Чеки", "БУХ,ГАЛТЕРИЯ", "Чеки (БУХ ГАЛТЕРИЯ)"},
        {name250, "OFFICE-1", cp_left(name250, 200)},
        {std::string(196, 'n'), "host", std::string(196, 'n') + " (ho"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printer_title(c.name, c.host), c.title) << c.name;
}

}  // namespace
}  // namespace kestrelink
