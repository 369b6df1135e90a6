/*
 * Checks the text of a printer listing at two levels. The table test passes hand-built spooler
 * entries and settings straight to the line formatter, while the fixture tests run the whole
 * command over a substituted printer list and a temporary data folder, then compare everything it
 * printed. The fixture points KESTRELINK_DIR at that folder, so a test that wants configured
 * printers has to write config.json there before it lists.
 */
#include "commands/printer_list.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_printers.h"
#include "support/where_tests_run.h"
#include "util/json.h"

namespace kestrelink {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_file;

SpoolerEntry printer(const std::string& name, uint32_t status = 0, bool virtual_ = false, bool network = false) {
    SpoolerEntry p;
    p.name = name;
    p.port = "USB001";
    p.status = status;
    p.virtual_ = virtual_;
    p.network = network;
    return p;
}

// A null title leaves the key out altogether, which is a different input from an empty title:
// `settings(false, 9101, "")` stores "title": "".
Json settings(bool enabled, int port, const Json& title = nullptr) {
    Json s = {{"enabled", enabled}, {"port", port}, {"queue", "q"}, {"split_idle_ms", 0}};
    if (!title.is_null()) s["title"] = title;
    return s;
}

// An empty title falls back to the Windows name alone, and null settings and an empty object both
// read as new. Status 0x1 gives "пауза" and 0x80 "не в сети". A printer both virtual and network
// is shown as virtual. With no kind to show, the line still ends in the space after the state.
TEST(PrinterLine, ShowsMarkNamePortStateAndKind) {
    struct Case {
        SpoolerEntry p;
        Json settings;
        std::string line;
    } cases[] = {
        {printer("HP LaserJet"), settings(true, 9100, "Бухгалтерия"),
         "+ Бухгалтерия (в Windows: HP LaserJet)  порт 9100  [готов] "},
        {printer("Canon", 0x1), settings(false, 9101, ""), "- Canon  порт 9101  [пауза] "},
        {printer("Epson"), nullptr, "- Epson  новый  [готов] "},
        {printer("Пустой"), Json::object(), "- Пустой  новый  [готов] "},
        {printer("PDF", 0, true), settings(false, 9102), "- PDF  порт 9102  [готов] виртуальный"},
        {printer("\\\\srv\\HP", 0x80, false, true), nullptr, "- \\\\srv\\HP  новый  [не в сети] уже сетевой"},
        {printer("Факс", 0, true, true), nullptr, "- Факс  новый  [готов] виртуальный"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printer_line(c.p, c.settings), c.line);
}

class ListPrinters : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("KESTRELINK_DIR", (tmp / "data").string());
        KL_SKIP_ON_WINDOWS("a printer's state (out of paper) and a network printer's name are the spool folder's");
        // The entries carry no virtual or network flag, so the kinds expected below have to be
        // worked out from the other fields. Status 16 is the out-of-paper case, and the last two
        // entries omit status yet are expected as ready.
        printers.list(json_parse(
            R"([{"name": "Бухгалтерия HP", "port": "USB001", "driver": "HP Universal", "status": 0},
                {"name": "Canon", "port": "USB002", "driver": "Canon LBP", "status": 16},
                {"name": "Microsoft Print to PDF", "port": "PORTPROMPT:", "driver": "Microsoft Print To PDF"},
                {"name": "\\\\srv\\Kyocera", "port": "USB003", "driver": "Kyocera"}])"));
    }

    std::string list() {
        std::ostringstream out;
        EXPECT_EQ(list_printers(out), 0);
        return out.str();
    }

    // Members are destroyed in reverse order, so `printers` and `env` go before the folder does.
    TempDir tmp;
    ScopedEnv env;
    test::TestPrinters printers;
};

TEST_F(ListPrinters, WithoutConfigurationEveryPrinterIsNewAndNothingIsWritten) {
    EXPECT_EQ(list(),
              "- Бухгалтерия HP  новый  [готов] \n"
              "- Canon  новый  [нет бумаги] \n"
              "- Microsoft Print to PDF  новый  [готов] виртуальный\n"
              "- \\\\srv\\Kyocera  новый  [готов] уже сетевой\n");
    EXPECT_FALSE(std::filesystem::exists(tmp / "data" / "config.json"));
}

// Canon comes first in the configuration but second in the output, so the order can't come from
// the file. Kyocera has no entry there and stays new.
TEST_F(ListPrinters, ConfiguredPrintersShowTheirStateInSpoolerOrder) {
    Json cfg = {{"printers",
                 {{"Canon", settings(false, 9101)},
                  {"Бухгалтерия HP", settings(true, 9100, "Касса")},
                  {"Microsoft Print to PDF", settings(false, 9102)}}}};
    write_file(tmp / "data" / "config.json", json_dump(cfg));
    EXPECT_EQ(list(),
              "+ Касса (в Windows: Бухгалтерия HP)  порт 9100  [готов] \n"
              "- Canon  порт 9101  [нет бумаги] \n"
              "- Microsoft Print to PDF  порт 9102  [готов] виртуальный\n"
              "- \\\\srv\\Kyocera  новый  [готов] уже сетевой\n");
}

}  // namespace
}  // namespace kestrelink
