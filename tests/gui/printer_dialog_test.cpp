// The printer settings dialog: how it opens from the card, what it refuses itself, what the
// service refuses, and a save that closes it.
#include "gui/printer_dialog.h"

#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/local_fixture.h"
#include "support/xvfb.h"

namespace kestrelink::gui {
namespace {

using Shown = test::FakeDialogs::Shown;
using DialogWithPanel = test::LocalPanelTest;

// Works on the local tab with the service's answers supplied by the tests, and adds the one
// gesture Tk has no command for: a double click, which has to be built from single button events.
class DialogTest : public test::LocalTabTest {
protected:
    void double_click(const std::string& widget) {
        int t = 1000;
        // Two press and release pairs at one point, stamped 1000/1010 and 1100/1110. Tk decides
        // what is a double click by those stamps and the distance between the presses, so the 100
        // ms gap counts as one however slowly the test runs.
        for (int i = 0; i < 2; ++i) {
            tk().call({"event", "generate", widget, "<ButtonPress-1>", "-x", 5, "-y", 5, "-time", t});
            tk().call({"event", "generate", widget, "<ButtonRelease-1>", "-x", 5, "-y", 5, "-time", t + 10});
            t += 100;
        }
    }
};

// Opens the same dialog by each of the three ways in turn, with the same checks, then leaves by
// Escape. The counts of posts and boxes are read once at the end, so they cover all three rounds.
TEST_F(DialogTest, EveryWayInFocusesTheWholeTitleAndEscapeSendsNothing) {
    open_answered();
    Json titled = test::local_printer("POS-80", "receipt");
    titled["title"] = "Касса 1";
    titled["cfg"]["title"] = "Касса 1";
    tab().update_from(test::read_status(test::status_of(Json::array({titled}))));
    tk().update();
    LocalCard& c = *tab().cards.at(0).second;
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Переименовать…",
         [&] {
             tk().call({button(c, "Переименовать…"), "invoke"});
         }},
        {"Настроить…",
         [&] {
             tk().call({button(c, "Настроить…"), "invoke"});
         }},
        {"a double click on the name", [&] { double_click(c.title); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.open();
        const DialogFields f = dialog();
        // Tk hands the focus over once the dialog is on screen.
        EXPECT_TRUE(test::wait_until([&] {
            // The events that move the focus run only inside `update`; without it the condition
            // could never become true.
            tk().update();
            // `-lastfor` names the widget that has, or would get, the focus within the dialog's
            // own window, so the check also holds when the screen has given the program no focus.
            return tk().call({"focus", "-lastfor", f.d}).text() == f.title;
        }));
        EXPECT_EQ(tk().call({"wm", "title", f.d}).text(), "Настройка — Касса 1");
        EXPECT_EQ(tk().call({"wm", "transient", f.d}).text(), ".");
        EXPECT_EQ(tk().call({"wm", "resizable", f.d}).text(), "0 0");
        // The grab is on the dialog itself, which keeps clicks from reaching the main window while
        // it is open.
        EXPECT_EQ(tk().call({"grab", "current"}).text(), f.d);
        EXPECT_EQ(value(f.title), "Касса 1");
        EXPECT_EQ(tk().call({f.title, "selection", "present"}).integer(), 1);
        EXPECT_EQ(tk().call({f.title, "index", "sel.first"}).integer(), 0);
        // Tk counts characters, not bytes: «Касса 1» is 7 characters though 12 bytes in UTF-8, so
        // 0 to 7 is the whole title.
        EXPECT_EQ(tk().call({f.title, "index", "sel.last"}).integer(), 7);
        EXPECT_EQ(value(f.port), "9101");
        EXPECT_EQ(value(f.queue), "q1");
        EXPECT_EQ(value(f.split), "0");
        // An edit that Escape must discard: the next round opens the dialog again and expects 9101
        // in the port field.
        type(f.port, "9200");
        press(f.port, "Escape");
        EXPECT_TRUE(toplevels().empty());
        EXPECT_EQ(tk().call({"grab", "current"}).text(), "");
    }
    EXPECT_TRUE(recording->posts().empty());
    EXPECT_TRUE(dialogs.shown.empty());
}

// One printer has settings but no title and no pause, the other an empty `cfg`. A missing title,
// port or queue gives an empty field, a missing pause gives "0", and the window's heading falls
// back on the Windows name.
TEST_F(DialogTest, APrinterWithoutATitleOrWithoutSettingsStartsWithEmptyFields) {
    open_answered();
    Json plain = test::local_printer("HP-1");
    plain["cfg"].erase("split_idle_ms");
    Json fresh = test::local_printer("Новый");
    fresh["cfg"] = Json::object();
    tab().update_from(test::read_status(test::status_of(Json::array({plain, fresh}))));
    struct Case {
        const char* name;
        std::vector<std::string> values;  // title, port, queue, split
    };
    const Case cases[] = {
        {"HP-1", {"", "9101", "q1", "0"}},
        {"Новый", {"", "", "", "0"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The card is found by its name, so the order of the cards does not matter.
        for (auto& [name, card] : tab().cards)
            if (name == k.name) card->configure_dialog();
        const DialogFields f = dialog();
        EXPECT_EQ(tk().call({"wm", "title", f.d}).text(), std::string("Настройка — ") + k.name);
        EXPECT_EQ((std::vector<std::string>{value(f.title), value(f.port), value(f.queue), value(f.split)}), k.values);
        // The hint names the Windows name that stays.
        const std::string hint = tk().call({"grid", "slaves", f.d, "-row", 1, "-column", 0}).text();
        EXPECT_NE(tk().call({hint, "cget", "-text"}).text().find(std::string("«") + k.name + "»"), std::string::npos);
        // Closed directly, so that the next printer's dialog opens with none left from this round.
        tk().call({"destroy", f.d});
    }
}

// One dialog goes through three saves: refused by the dialog, refused by the service, accepted.
// `recording` keeps its posts from stage to stage, so the expected count grows from 0 to 1 to 2,
// while `dialogs.shown` is emptied before each new stage.
TEST_F(DialogWithPanel, RefusalsKeepTheDialogAndWhatWasTypedACorrectedPortSavesAndCloses) {
    open_answered();
    LocalCard& c = *tab().cards.at(0).second;
    tk().call({button(c, "Настроить…"), "invoke"});
    tk().update();
    const DialogFields f = dialog();
    // The buttons have no known path: row 8 of the grid holds their frame, and the first child of
    // that frame is taken as the save button. The check of its text below stops the test if the
    // layout changes.
    const std::string save =
        tk().call({"winfo", "children", tk().call({"grid", "slaves", f.d, "-row", 8}).text()}).items().at(0);
    ASSERT_EQ(tk().call({save, "cget", "-text"}).text(), "Сохранить");
    test::save_screenshot("printer_settings_dialog");

    // Not a number: the dialog's own box, nothing sent.
    type(f.port, "91a0");
    tk().call({save, "invoke"});
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::error, "Порт и пауза — числа", f.d}}));
    EXPECT_TRUE(recording->posts().empty());

    // The service refuses the port: its words, over the dialog, which keeps what was typed.
    dialogs.shown.clear();
    // 70000 is a number, so it passes the dialog's own check and reaches the service. The blanks
    // round the title and the empty pause show what the dialog changes before sending and what it
    // leaves alone.
    type(f.title, " Склад ");
    type(f.port, "70000");
    type(f.split, "");
    press(f.queue, "Return");
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::error, "порт вне диапазона 1–65535", f.d}}));
    ASSERT_EQ(recording->posts().size(), 1u);
    // The title goes out with its blanks, the port as a number and the empty pause as 0, while the
    // fields themselves still hold the text as typed.
    EXPECT_EQ(json_dump(recording->posts()[0].body),
              R"({"name": "POS-80", "title": " Склад ", "port": 70000, "queue": "POS80", "split_idle_ms": 0})");
    EXPECT_EQ(recording->posts()[0].timeout, std::chrono::seconds(30));
    EXPECT_EQ(toplevels(), std::vector<std::string>{f.d});
    EXPECT_EQ(value(f.title), " Склад ");
    EXPECT_EQ(value(f.port), "70000");
    EXPECT_EQ(value(f.split), "");
    // The refused save has changed nothing in the stored settings.
    EXPECT_EQ(saved().at("title"), "Касса 1");

    // Corrected, and Return in the title field: saved as the service cleans it, dialog closed.
    dialogs.shown.clear();
    const int port = test::free_port();
    // Blanks round the number are accepted: the body below carries the bare port. The title and
    // the pause are still those typed before the refusal.
    type(f.port, " " + std::to_string(port) + " ");
    press(f.title, "Return");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(toplevels().empty());
    EXPECT_EQ(tk().call({"grab", "current"}).text(), "");
    ASSERT_EQ(recording->posts().size(), 2u);
    EXPECT_EQ(recording->posts()[1].body.at("port"), port);
    // The blanks of « Склад » are gone only here, in what the service stored.
    const Json entry = saved();
    EXPECT_EQ(entry.at("title"), "Склад");
    EXPECT_EQ(entry.at("port"), port);
    EXPECT_EQ(entry.at("queue"), "POS80");
    EXPECT_EQ(entry.at("split_idle_ms"), 0);
    // The save ran on the window thread; the one background job is the new status.
    ASSERT_EQ(workers.started(), ran + 1);
    // Lets the status job finish, after which the card can show the new title; the count below
    // shows that this sends no further post.
    settle();
    EXPECT_EQ(recording->posts().size(), 2u);
    // The card is looked up again instead of read through `c`, so the check holds even if the new
    // status replaced the cards.
    EXPECT_EQ(text(tab().cards.at(0).second->title), "Склад");
}

}  // namespace
}  // namespace kestrelink::gui
