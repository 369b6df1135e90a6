// The card of a printer that another computer offers: how it looks installed or not, copying
// its address, the test page and removal.
#include "gui/remote_card.h"

#include <gtest/gtest.h>

#include "client/job_files.h"
#include "gui/app.h"
#include "gui/app_fixture.h"
#include "gui/find_tab.h"
#include "gui/look.h"
#include "gui/scan_records.h"
#include "gui/scrollable.h"
#include "support/log_capture.h"

namespace kestrelink::gui {
namespace {

using test::as_printer;
using test::as_server;
using test::printer;
using test::server;
using Shown = test::FakeDialogs::Shown;

const Json KASSA = server("KASSA-1", "10.0.0.5");
// The installed name differs from the offered «Чеки», so a check can tell which of the two names a
// text or a job has used.
const Json INSTALLED = {{"name", "Касса внизу"}, {"driver", "POS-80"}};

class RemoteCardTest : public test::AppTest {
protected:
    RemoteCard& card(const Json& p, const Json& inst) {
        std::optional<InstalledPrinterEntry> copy;
        if (!inst.is_null()) copy = inst.get<InstalledPrinterEntry>();
        cards_.push_back(std::make_unique<RemoteCard>(".", app(), as_server(KASSA), as_printer(p), copy));
        tk().call({"pack", cards_.back()->path(), "-fill", "x"});
        return *cards_.back();
    }
    std::string get(const std::string& widget, const char* option) {
        return tk().call({widget, "cget", option}).text();
    }
    void TearDown() override {
        // The cards were made with the app and live in its interpreter, so they go before the base
        // fixture takes its own things apart.
        cards_.clear();
        AppTest::TearDown();
    }

private:
    std::vector<std::unique_ptr<RemoteCard>> cards_;
};

TEST_F(RemoteCardTest, TheCardShowsWhetherThePrinterIsInstalledHere) {
    const std::string green = GREEN, ink = INK;
    struct Case {
        const char* what;
        // The printer as the other computer describes it, and its installed entry here, null when
        // there is none.
        Json p, inst;
        std::string border, address, address_colour, state, state_colour;
        size_t picture_items;  // the office printer has the most, with its lamp and the badge
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"not installed",
         printer("Чеки", 9101, {{"kind", "receipt"}}),
         nullptr,
         "#d7dde5",
         "10.0.0.5:9101",
         ink,
         "● готов",
         green,
         11,
         {"Установить", "Копировать адрес"}},
        {"installed under another name",
         printer("Чеки", 9101, {{"kind", "receipt"}}),
         INSTALLED,
         "#8fd3a8",
         "10.0.0.5:9101   установлен как «Касса внизу»",
         green,
         "● готов",
         green,
         11,
         {"Пробная страница", "Удалить", "Копировать адрес"}},
        {"no state, no kind",
         Json{{"name", "Склад"}, {"driver", "HP"}, {"port", 9100}},
         nullptr,
         "#d7dde5",
         "10.0.0.5:9100",
         ink,
         "● ",
         green,
         13,
         {"Установить", "Копировать адрес"}},
        {"printing",
         printer("Склад", 9100, {{"status", "Печатает"}}),
         nullptr,
         "#d7dde5",
         "10.0.0.5:9100",
         ink,
         "● Печатает",
         AMBER,
         13,
         {"Установить", "Копировать адрес"}},
        {"out of paper",
         printer("Склад", 9100, {{"status", "Нет бумаги"}}),
         INSTALLED,
         "#8fd3a8",
         "10.0.0.5:9100   установлен как «Касса внизу»",
         green,
         "● Нет бумаги",
         RED,
         13,
         {"Пробная страница", "Удалить", "Копировать адрес"}},
    };
    open_answered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cards of earlier cases stay packed in the same window; each has its own path, so they do
        // not disturb the lookups below.
        const std::string w = card(c.p, c.inst).path();
        EXPECT_EQ(get(w, "-highlightbackground"), c.border);
        EXPECT_EQ(get(w, "-highlightthickness"), "1");
        EXPECT_EQ(get(w, "-background"), CARD);
        EXPECT_EQ(get(w + ".name", "-text"), json_text(c.p.at("name")));
        EXPECT_EQ(get(w + ".driver", "-text"), json_text(c.p.at("driver")));
        EXPECT_EQ(get(w + ".status", "-text"), c.state);
        EXPECT_EQ(get(w + ".status", "-foreground"), c.state_colour);
        EXPECT_EQ(get(w + ".address", "-text"), c.address);
        EXPECT_EQ(get(w + ".address", "-foreground"), c.address_colour);
        EXPECT_EQ(tk().call({w + ".picture", "find", "all"}).items().size(), c.picture_items);
        // Exactly one canvas item may have the colour of the state. This ties the lamp to the
        // status text and also fails if another part of the picture is given the same fill.
        size_t lamps = 0;
        for (const std::string& item : tk().call({w + ".picture", "find", "all"}).items())
            lamps += tk().call({w + ".picture", "itemcget", item, "-fill"}).text() == c.state_colour;
        EXPECT_EQ(lamps, 1u);
        // Captions are collected in the order Tk lists the children, so the order of the buttons
        // is checked along with their presence.
        std::vector<std::string> buttons;
        for (const std::string& b : tk().call({"winfo", "children", w + ".buttons"}).items())
            buttons.push_back(get(b, "-text"));
        EXPECT_EQ(buttons, c.buttons);
        // The accent belongs to «Установить» alone. On an installed printer the first button is
        // the test page, and it has the plain style.
        const std::string first = tk().call({"winfo", "children", w + ".buttons"}).items().at(0);
        EXPECT_EQ(get(first, "-style"), c.inst.is_null() ? "Accent.TButton" : "TButton");
    }
}

// The card is an installed one on purpose: its address line goes on with «установлен как…», and
// none of that may reach the clipboard.
TEST_F(RemoteCardTest, CopyPutsOnlyTheAddressOnTheClipboard) {
    open_answered();
    const std::string w = card(printer("Чеки", 9101), INSTALLED).path();
    tk().call({w + ".buttons.copy", "invoke"});
    EXPECT_EQ(tk().call({"clipboard", "get"}).text(), "10.0.0.5:9101");
    EXPECT_EQ(bar(), "  Скопировано: 10.0.0.5:9101");
    // Once the toast has expired the bar keeps the two spaces that stand before a text. A bar that
    // has not had a toast yet is wholly empty, which is why other checks expect "".
    timers.advance(6000);
    EXPECT_EQ(bar(), "  ");
}

// The cases share one window and their order matters. "No" comes first and finds a bar without any
// toast, while the failures after "removed" find its toast cleared to two spaces.
TEST_F(RemoteCardTest, RemovalAsksThenRunsElevatedAndRefreshesOnlyOnSuccess) {
    struct Case {
        const char* what;
        bool yes;
        // Null for "No" is never converted, because the elevated run that would read it does not
        // happen.
        Json answer;  // of the elevated run
        std::vector<Shown> boxes;
        std::string bar;
        int refreshes;
    };
    const Shown question{MessageKind::question, "Удалить принтер «Касса внизу» с этого компьютера?"};
    const Case cases[] = {
        {"No", false, nullptr, {question}, "", 0},
        {"removed", true, {{"ok", true}}, {question}, "  «Касса внизу» удалён", 1},
        {"the prompt declined",
         true,
         {{"ok", false}, {"error", ELEVATION_DECLINED}},
         {question, {MessageKind::error, ELEVATION_DECLINED}},
         "  ",
         0},
        {"the printer stays",
         true,
         {{"ok", false}, {"error", ""}},
         {question, {MessageKind::error, "не получилось"}},
         "  ",
         0},
    };
    open_answered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        dialogs.yes = c.yes;
        finder->elevation = [&](const std::string&, const AdminJob&) { return c.answer.get<AdminJobResult>(); };
        // The fakes keep counting across the cases, so each case compares with the numbers taken
        // before its press.
        const size_t runs = finder->elevated_runs().size();
        const int reads = finder->installed_calls();
        const std::string w = card(printer("Чеки", 9101), INSTALLED).path();
        tk().call({w + ".buttons.remove", "invoke"});
        settle();
        // The answer of the removal may start a reread of the installed printers; this runs it
        // before the reads are counted.
        run_work();
        EXPECT_EQ(dialogs.shown, c.boxes);
        EXPECT_EQ(bar(), c.bar);
        EXPECT_EQ(finder->installed_calls() - reads, c.refreshes);
        const auto all = finder->elevated_runs();
        // Stops the test before all.back() could be called on an empty list.
        ASSERT_EQ(all.size() - runs, c.yes ? 1u : 0u);
        if (c.yes) {
            EXPECT_EQ(all.back().first, "--remove-printer");
            EXPECT_EQ(json_dump(to_json(all.back().second)),
                      R"({"title": "Касса внизу", "port_name": "Kestrelink_10.0.0.5_9101"})");
        }
    }
}

TEST_F(RemoteCardTest, ARenderWhileTheQuestionIsOpenLeavesTheRemovalWhole) {
    open_answered();
    FindTab& tab = probe().find_tab();
    tab.result = test::scan_record(Json::array({server("KASSA-1", "10.0.0.5", {printer("Чеки", 9101)})}));
    // The installed entry is keyed by port name. The key has to match the address and port of the
    // offered printer, or the card would have no remove button to press.
    tab.inst = installed_printers({{"Kestrelink_10.0.0.5_9101", INSTALLED}});
    tab.render();
    // The card is the second child of the list; its path is kept as text because the widget will
    // be gone by the end of the press.
    const std::string first = tk().call({"winfo", "children", tab.scroll->inner}).items().at(1);
    // A scan that ends while the box is open draws the list anew: this card and its object go.
    dialogs.on_show = [&](const Shown&) { tab.render(); };
    // The whole question happens inside this call, so the redraw destroys the card while its own
    // handler is still running. Name and port therefore have to outlive the card.
    tk().call({first + ".buttons.remove", "invoke"});
    dialogs.on_show = nullptr;
    // Proves that the redraw did take the card away; without this the checks below could pass with
    // the card still alive.
    EXPECT_EQ(tk().call({"winfo", "exists", first}).integer(), 0);
    run_work();
    ASSERT_EQ(finder->elevated_runs().size(), 1u);
    EXPECT_EQ(json_dump(to_json(finder->elevated_runs()[0].second)),
              R"({"title": "Касса внизу", "port_name": "Kestrelink_10.0.0.5_9101"})");
    // The run is over, but its result reaches the window only when the queue is pumped.
    pump();
    EXPECT_EQ(bar(), "  «Касса внизу» удалён");
}

// The page is addressed to «Касса внизу», the name this computer knows, not to «Чеки». The checks
// follow the press with no settling between, so the call is made within the press itself.
TEST_F(RemoteCardTest, TheTestPageGoesToTheInstalledNameAndAToolThatCannotStartIsOnlyLogged) {
    open_answered();
    const std::string w = card(printer("Чеки", 9101), INSTALLED).path();
    tk().call({w + ".buttons.test", "invoke"});
    EXPECT_EQ(finder->test_pages(), std::vector<std::string>{"Касса внизу"});
    test::LogCapture log;
    finder->test_page_error = "[Errno 2] No such file or directory: 'rundll32'";
    tk().call({w + ".buttons.test", "invoke"});
    EXPECT_TRUE(log.has(Level::Error, "Окно: [Errno 2] No such file or directory: 'rundll32'"));
    // A failed start leaves no box and no toast; the log line is its only trace.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(bar(), "");
    EXPECT_EQ(workers.started(), ran);
}

}  // namespace
}  // namespace kestrelink::gui
