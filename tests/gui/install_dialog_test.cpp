// The dialog that installs a printer of another computer: its driver choices, the printer
// description it hands to the elevated run, a blank name, and what the window shows afterwards.
#include "gui/install_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/job_files.h"
#include "client/printers.h"
#include "gui/app.h"
#include "gui/app_fixture.h"
#include "gui/find_tab.h"
#include "gui/remote_card.h"
#include "gui/scan_records.h"
#include "gui/shown_text.h"
#include "support/http_test_server.h"
#include "support/repeated.h"
#include "support/scoped_env.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/text.h"

namespace kestrelink::gui {
namespace {

using test::as_printer;
using test::as_server;
using test::printer;
using test::server;
using Shown = test::FakeDialogs::Shown;

// The driver that printer() names unless a test gives its own. Whether this exact string is in
// `local_drivers` decides if "already here" can be chosen.
const std::string OFFERED = "HP LaserJet 400";

// Opens the dialog on a printer and a computer given as JSON and keeps one at a time. The tests
// then press its real buttons and look at the job handed to the scripted elevated run.
class InstallDialogTest : public test::AppTest {
protected:
    // The returned reference holds until the next call, which destroys this dialog. The new one is
    // built before the old one goes, so for a moment two exist.
    InstallDialog& dialog(const Json& s, const Json& p) {
        dialog_ = std::make_unique<InstallDialog>(app(), as_server(s), as_printer(p));
        tk().update();
        return *dialog_;
    }
    bool disabled(const std::string& widget) { return tk().call({widget, "instate", "disabled"}).integer() == 1; }
    bool exists(const std::string& widget) { return tk().call({"winfo", "exists", widget}).integer() == 1; }
    // The dialog must go while the window is still there. Left to the member's own destructor, it
    // would go only after the base class has taken the window down.
    void TearDown() override {
        dialog_.reset();
        AppTest::TearDown();
    }

private:
    std::unique_ptr<InstallDialog> dialog_;
};

// The order of preference is the same driver here, then the other computer's package, then another
// driver. Names are compared exactly, so "hp laserjet 400" does not count as "HP LaserJet 400". A
// choice that cannot work is disabled, while "other" stays open in every case.
TEST_F(InstallDialogTest, TheDriverSourceIsPreselectedByWhatIsInstalledHereAndWhatIsShared) {
    struct Case {
        const char* what;
        std::vector<std::string> local;
        bool shared;
        std::string mode;
        bool local_disabled, server_disabled;
        std::vector<std::string> list;
    };
    // The expected lists also show how the drop-down is filled: the generic driver is added if it
    // is not there, nothing appears twice and the result is sorted. {OFFERED, GENERIC} becomes
    // {GENERIC, OFFERED}.
    const Case cases[] = {
        {"nothing known here, shared", {}, true, "server", true, false, {GENERIC}},
        {"nothing known here", {}, false, "other", true, true, {GENERIC}},
        {"installed here, shared",
         {"Brother HL", OFFERED},
         true,
         "local",
         false,
         false,
         {"Brother HL", GENERIC, OFFERED}},
        {"installed here", {OFFERED, GENERIC}, false, "local", false, true, {GENERIC, OFFERED}},
        {"another case, shared", {"hp laserjet 400"}, true, "server", true, false, {GENERIC, "hp laserjet 400"}},
        {"another case", {"HP LASERJET 400"}, false, "other", true, true, {GENERIC, "HP LASERJET 400"}},
    };
    open_answered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be set before the dialog is built, as the choices are worked out then.
        app().local_drivers = c.local;
        InstallDialog& d = dialog(server("KASSA-1", "10.0.0.5"), printer("Склад", 9100, {{"driver_shared", c.shared}}));
        EXPECT_EQ(d.mode.get(), c.mode);
        EXPECT_EQ(disabled(d.local_radio), c.local_disabled);
        EXPECT_EQ(disabled(d.server_radio), c.server_disabled);
        EXPECT_FALSE(disabled(d.other_radio));
        EXPECT_EQ(tk().call({d.drivers, "cget", "-values"}).items(), c.list);
        EXPECT_EQ(d.other.get(), GENERIC);
        EXPECT_EQ(d.title_var.get(), "Склад (KASSA-1)");
        // Fixed when it opened: a list that arrives later changes nothing.
        app().local_drivers = {OFFERED};
        EXPECT_EQ(d.mode.get(), c.mode);
        EXPECT_EQ(tk().call({d.drivers, "cget", "-values"}).items(), c.list);
    }
}

TEST_F(InstallDialogTest, TheDialogShowsThePrinterAndItsComputer) {
    open_answered();
    // This computer has no host name, so its address takes the name's place in every text below,
    // the proposed printer name included.
    InstallDialog& d = dialog(Json{{"ip", "10.0.0.6"}, {"printers", Json::array()}},
                              printer("Чеки", 9101, {{"driver", "POS-80"}, {"driver_shared", true}}));
    const std::string w = d.path();
    EXPECT_EQ(tk().call({"wm", "title", w}).text(), "Установить «Чеки»");
    EXPECT_EQ(tk().call({"wm", "transient", w}).text(), ".");
    EXPECT_EQ(tk().call({"wm", "resizable", w}).text(), "0 0");
    EXPECT_EQ(tk().call({w + ".what", "cget", "-text"}).text(), "Чеки\nна компьютере 10.0.0.6 (10.0.0.6:9101)");
    EXPECT_EQ(tk().call({d.local_radio, "cget", "-text"}).text(), "Уже есть здесь: POS-80");
    EXPECT_EQ(tk().call({d.server_radio, "cget", "-text"}).text(), "Скачать с 10.0.0.6 и установить");
    EXPECT_EQ(tk().call({d.other_radio, "cget", "-text"}).text(), "Другой:");
    EXPECT_EQ(d.title_var.get(), "Чеки (10.0.0.6)");
    EXPECT_EQ(tk().call({"grab", "current"}).text(), w);
    // The card's button opens the same dialog, and "Отмена" closes it with no effect.
    RemoteCard card(".", app(), as_server(server("KASSA-1", "10.0.0.5")), as_printer(printer("Склад", 9100)),
                    std::nullopt);
    tk().call({card.path() + ".buttons.install", "invoke"});
    tk().update();
    // The first dialog is still open, so the card's one is found as the top-level window with a
    // different path.
    std::string opened;
    for (const std::string& c : tk().call({"winfo", "children", "."}).items())
        if (c != w && tk().call({"winfo", "class", c}).text() == "Toplevel") opened = c;
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(tk().call({"wm", "title", opened}).text(), "Установить «Склад»");
    tk().call({opened + ".buttons.cancel", "invoke"});
    EXPECT_FALSE(exists(opened));
    EXPECT_EQ(workers.started(), ran);
    EXPECT_EQ(bar(), "");
}

TEST_F(InstallDialogTest, APickFromTheListSwitchesToAnotherDriver) {
    // A null pointer skips that step, so one loop covers a radio button before the pick, the pick
    // itself and a radio button after it.
    struct Case {
        const char* what;
        const char* before;  // the radio button chosen before the list, if any
        const char* pick;    // the list's pick, if any
        const char* after;   // the radio button chosen after it, if any
        std::string mode, driver;
    };
    const Case cases[] = {
        {"the same driver", nullptr, nullptr, nullptr, "local", OFFERED},
        {"a pick while the same driver is selected", nullptr, "Brother HL", nullptr, "other", "Brother HL"},
        {"a pick while the package is selected", "server", GENERIC, nullptr, "other", GENERIC},
        {"the package chosen after a pick", nullptr, "Brother HL", "server", "server", OFFERED},
        {"another driver without a pick", "other", nullptr, nullptr, "other", GENERIC},
    };
    open_answered();
    // The offered driver is installed here, so each case starts with "local" selected.
    app().local_drivers = {"Brother HL", OFFERED};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallDialog& d = dialog(server("KASSA-1", "10.0.0.5"), printer("Склад", 9100, {{"driver_shared", true}}));
        // The radio buttons' widget names are "local", "server" and "other", so the last part of
        // the path comes straight from the table.
        if (c.before) tk().call({d.path() + "." + c.before, "invoke"});
        if (c.pick) {
            // Setting a combobox from code raises no event, so the next line sends the one that a
            // real pick would.
            tk().call({d.drivers, "set", c.pick});
            tk().call({"event", "generate", d.drivers, "<<ComboboxSelected>>"});
            EXPECT_EQ(d.mode.get(), "other");
        }
        if (c.after) tk().call({d.path() + "." + c.after, "invoke"});
        tk().call({d.install_button, "invoke"});
        run_work();
        const auto runs = finder->elevated_runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back().second.driver_mode, c.mode);
        // The mode decides which driver is sent. After a pick of "Brother HL" and a return to
        // "server", it is the offered driver again and not the one picked.
        EXPECT_EQ(runs.back().second.driver, c.driver);
    }
}

TEST_F(InstallDialogTest, InstallClosesTheDialogRunsTheSpecElevatedAndReportsTheResult) {
    // `spec` is the exact job text, `boxes` the whole list of boxes expected, and `refreshes` is 1
    // after a success and 0 after a failure.
    struct Case {
        const char* what;
        Json server;
        bool shared;
        std::string title;
        Json answer;
        std::string spec, status_text;
        std::vector<Shown> boxes;
        std::string bar_after;
        int refreshes;
    };
    // The answer names another driver than the one asked for, so the box can be seen to quote the
    // result: "HP Universal" and not "HP LaserJet 400".
    const Json done = {{"ok", true}, {"title", "Склад внизу"}, {"driver", "HP Universal"}};
    const Case cases[] = {
        {"the package",
         server("KASSA-1", "10.0.0.5"),
         true,
         "  Склад внизу ",
         done,
         R"({"ip": "10.0.0.5", "panel": 8100, "port": 9100, "name": "Склад", "host": "KASSA-1", "title": "Склад внизу", )"
         R"("driver_mode": "server", "driver": "HP LaserJet 400"})",
         "  «Склад внизу»: скачиваю драйвер и устанавливаю… (Windows спросит права администратора)",
         {{MessageKind::info, "Принтер «Склад внизу» установлен.\nДрайвер: HP Universal"}},
         "  «Склад внизу»: скачиваю драйвер и устанавливаю… (Windows спросит права администратора)",
         1},
        {"another driver, no host, no panel",
         Json{{"ip", "10.0.0.6"}},
         false,
         "Склад",
         {{"ok", true}, {"title", "Склад"}, {"driver", GENERIC}},
         R"({"ip": "10.0.0.6", "panel": 8100, "port": 9100, "name": "Склад", "host": "10.0.0.6", "title": "Склад", )"
         R"("driver_mode": "other", "driver": "Generic / Text Only"})",
         "  «Склад»: устанавливаю… (Windows спросит права администратора)",
         {{MessageKind::info, "Принтер «Склад» установлен.\nДрайвер: Generic / Text Only"}},
         "  «Склад»: устанавливаю… (Windows спросит права администратора)",
         1},
        {"the prompt declined",
         server("KASSA-1", "10.0.0.5"),
         false,
         "Склад",
         {{"ok", false}, {"error", ELEVATION_DECLINED}},
         R"({"ip": "10.0.0.5", "panel": 8100, "port": 9100, "name": "Склад", "host": "KASSA-1", "title": "Склад", )"
         R"("driver_mode": "other", "driver": "Generic / Text Only"})",
         "  «Склад»: устанавливаю… (Windows спросит права администратора)",
         {{MessageKind::error, ELEVATION_DECLINED}},
         "  ",
         0},
    };
    open_answered();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        const size_t runs_before = finder->elevated_runs().size();
        finder->elevation = [&](const std::string&, const AdminJob&) { return c.answer.get<AdminJobResult>(); };
        InstallDialog& d = dialog(c.server, printer("Склад", 9100, {{"driver_shared", c.shared}}));
        const std::string w = d.path();
        d.title_var.set(c.title);
        // The number of workers started so far is also the index of the next one, which will be
        // the installation.
        const size_t first = workers.started();
        tk().call({d.install_button, "invoke"});
        EXPECT_FALSE(exists(w));
        EXPECT_EQ(bar(), c.status_text);
        ASSERT_EQ(workers.started(), first + 1);
        // Runs just that worker. Its result reaches the window only with pump(), so the job can be
        // checked in between.
        workers.run(first);
        const auto runs = finder->elevated_runs();
        ASSERT_EQ(runs.size(), runs_before + 1);
        EXPECT_EQ(runs.back().first, "--add-printer");
        // Compared as text, so the order of the keys counts as well. The first case also shows the
        // spaces around the name removed, and the second the defaults: panel 8100 and the address
        // as the host.
        EXPECT_EQ(json_dump(to_json(runs.back().second)), c.spec);
        // The tab's refresh has started when the box shows.
        size_t started_at_box = 0;
        dialogs.on_show = [&](const Shown&) { started_at_box = workers.started(); };
        pump();
        // The callback holds a reference to a local of this round and must not outlive it.
        dialogs.on_show = nullptr;
        EXPECT_EQ(dialogs.shown, c.boxes);
        EXPECT_EQ(started_at_box, first + 1 + c.refreshes);
        EXPECT_EQ(bar(), c.bar_after);
        // The refresh is waiting as a worker. Counting the reads of the installed printers around
        // run_work() shows that it really reads them, and that nothing is read after a declined
        // prompt.
        const int reads = finder->installed_calls();
        run_work();
        EXPECT_EQ(finder->installed_calls() - reads, c.refreshes);
    }
}

// The other computer refuses its driver package with a reason phrase of its own: turned round,
// coloured for a terminal and tagged. The elevated run, as the program makes it (its job file
// in, its answer out), fails quoting it, and the window's box shows it escaped on one line.
TEST_F(InstallDialogTest, ARefusedPackagesReasonPhraseShowsEscapedInTheBox) {
    // Keeps what the run stores under ProgramData inside the test's own directory.
    test::ScopedEnv env;
    env.set("ProgramData", utf8_of(dir / "pd"));
    test::HttpTestServer peer("127.0.0.2");
    const std::string driver_url = peer.url("/api/driver?name=HP%20LaserJet%20400");
    peer.set("/api/driver?name=HP%20LaserJet%20400",
             {.status = 403, .body = "", .reason = "KCOLB\u202E\x1b[31m\U000E0048\U000E0049\U000E0044"});
    // Plays the elevated process within this one: the job is written to a file, run from there,
    // and its answer read back from the path that belongs to the job. The error text thus passes
    // through both files as JSON.
    finder->elevation = [&](const std::string& action, const AdminJob& spec) {
        const std::string job = utf8_of(dir / "kl-job-1.json");
        write_file_atomic(job, json_dump(to_json(spec)));
        run_job_file(action, job, result_path(job));
        return json_parse(test::read_file(path_from_utf8(result_path(job)))).get<AdminJobResult>();
    };
    open_answered();
    Json computer = server("KASSA-1", "127.0.0.2");
    // The test server has a port of its own choosing, so it replaces the default panel port.
    computer["panel"] = peer.port();
    InstallDialog& d = dialog(computer, printer("Склад", 9100, {{"driver_shared", true}}));
    EXPECT_EQ(d.mode.get(), "server");
    tk().call({d.install_button, "invoke"});
    settle();
    // Exactly one request: a refusal is not tried again.
    EXPECT_EQ(peer.count("/api/driver?name=HP%20LaserJet%20400"), 1u);
    EXPECT_EQ(dialogs.shown,
              (std::vector<Shown>{{MessageKind::error, driver_url +
                                                           ": сервер ответил HTTP 403 "
                                                           "KCOLB\\u202e\\x1b[31m\\U000e0048\\U000e0049\\U000e0044"}}));
}

// The box must belong to the dialog, which stays open with the typed text untouched. No work is
// started and the status bar stays empty.
TEST_F(InstallDialogTest, ABlankNameIsRefusedInTheDialogsOwnBox) {
    open_answered();
    for (const char* blank : {"", "  \t "}) {
        SCOPED_TRACE(blank);
        dialogs.shown.clear();
        InstallDialog& d = dialog(server("KASSA-1", "10.0.0.5"), printer("Склад", 9100));
        d.title_var.set(blank);
        tk().call({d.install_button, "invoke"});
        EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::error, "Укажите имя принтера", d.path()}}));
        EXPECT_TRUE(exists(d.path()));
        EXPECT_EQ(d.title_var.get(), blank);
        EXPECT_EQ(workers.started(), ran);
        EXPECT_EQ(bar(), "");
    }
}

// A printer and a computer named with 5,000 characters, of letters, of characters four times as
// wide as a letter (U+2E3B) and of tag characters that show as ten each: the dialog opens within
// the screen with both its buttons on it, and the window lives (a label wider than X's 32,767
// pixels ended the process, and one of 1,000 letters put the buttons off the screen).
TEST_F(InstallDialogTest, ANameOfThousandsOfCharactersOpensTheDialogWithinTheScreen) {
    // repeated() is used where a character takes several bytes, so that each name has 5000
    // characters and not 5000 bytes.
    const struct Case {
        const char* what;
        std::string name;
    } cases[] = {
        {"Latin capitals", std::string(5000, 'W')},
        {"Cyrillic", test::repeated("Ш", 5000)},
        {"three-em dashes", test::repeated("\u2E3B", 5000)},
        {"tag characters", test::repeated("\U000E0041", 5000)},
    };
    open_answered();
    const auto at = [&](const char* what, const std::string& w) { return tk().call({"winfo", what, w}).integer(); };
    const long long screen = at("screenwidth", ".");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same name serves as driver, printer and computer, so it reaches the labels, the
        // list, the name field and the window title at once.
        app().local_drivers = {c.name};
        InstallDialog& d =
            dialog(server(c.name, "10.0.0.5"), printer(c.name, 9100, {{"driver", c.name}, {"driver_shared", true}}));
        const std::string w = d.path();
        // Put in the corner, so that the positions on the screen can be compared with its width
        // directly.
        tk().call({"wm", "geometry", w, "+0+0"});
        tk().update();
        EXPECT_LE(at("reqwidth", w), screen);
        EXPECT_LE(at("width", w), screen);
        for (const std::string& button : {d.install_button, d.cancel_button}) {
            EXPECT_EQ(at("viewable", button), 1) << button;
            EXPECT_GE(at("rootx", button), 0) << button;
            // The right edge of the button must lie within both the window and the screen,
            // whichever ends first.
            EXPECT_LE(at("rootx", button) + at("width", button), std::min(screen, at("rootx", w) + at("width", w)))
                << button;
        }
        // Counted in characters and not in bytes, as most of these names take several bytes for
        // each. The name in the title may take up at most SHOWN_NAME of them.
        EXPECT_LE(cp_length(tk().call({"wm", "title", w}).text()), cp_length("Установить «»") + SHOWN_NAME);
        tk().call({d.cancel_button, "invoke"});
    }
}

// For a person to look at: build/screenshots/install_dialog.png.
TEST_F(InstallDialogTest, ScreenshotOfTheDialog) {
    open_answered();
    // The printer's driver is not among these but its package is shared, so the picture shows the
    // download selected and "already here" disabled.
    app().local_drivers = {"Brother HL-L2350DW", "HP Universal Printing PCL 6", "Microsoft Print to PDF"};
    InstallDialog& d = dialog(server("BUHGALTERIA", "192.168.1.20"),
                              printer("HP LaserJet бухгалтерия", 9100, {{"driver_shared", true}}));
    tk().call({"wm", "geometry", d.path(), "+40+40"});
    tk().update();
    const std::string png = test::save_screenshot("install_dialog");
    EXPECT_GT(std::filesystem::file_size(png), 0u);
}

}  // namespace
}  // namespace kestrelink::gui
