// The folders tab, its shared folder cards and the folder sharing dialog in a real window, with
// the service, the message boxes, the folder chooser, the opener and the clock made by hand and
// this platform's drive emulation on a state file of the test's own.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "fakes/fake_elevation.h"
#include "fakes/fake_shell.h"
#include "gui/folder_card.h"
#include "gui/folder_dialog.h"
#include "gui/folder_texts.h"
#include "gui/folders_tab.h"
#include "gui/look.h"
#include "support/scoped_env.h"
#include "support/xvfb.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/json.h"
#include "widget_search.h"

namespace kestrelink::gui {
namespace {

using test::card_buttons;
using test::FakeDialogs;
using test::in_row;
using test::of_class;
using test::with_text;

// Builds one entry of a folder's "clients" list as the service reports it. The address and the
// connection time are fixed, so the line on a card can be compared as a literal. An empty `seen`
// means the card leaves out its "последний раз" part. The account follows from the id: "a1" gives
// "klc_a1".
Json client(const std::string& id, const std::string& host, const std::string& seen = "") {
    return Json{{"id", id},     {"host", host},          {"ip", "10.0.0.7"}, {"since", "01.03.2025 10:00"},
                {"seen", seen}, {"account", "klc_" + id}};
}
// The defaults describe a healthy folder: `state` is an empty string and `exists` is true. A null
// `state` is a different thing, a folder the service has not checked yet, so a test must not swap
// one for the other. The path is derived from the name: "Фото" gives C:\Общие\Фото.
Json folder(const std::string& name, const std::string& code = "1234-5678", Json clients = Json::array()) {
    return Json{{"name", name},   {"path", "C:\\Общие\\" + name}, {"rights", "change"}, {"code", code}, {"state", ""},
                {"exists", true}, {"clients", std::move(clients)}};
}
// One network adapter with an address object for each ip, in the given order. The order matters,
// since the card prints its lines in it, and `vpn` adds " · VPN" after the adapter's name there.
Json adapter(const std::string& name, bool vpn, const std::vector<std::string>& ips) {
    Json addresses = Json::array();
    for (const std::string& ip : ips)
        addresses.push_back({{"ip", ip}, {"prefix", 24}});
    return Json{{"name", name}, {"vpn", vpn}, {"addresses", addresses}};
}
// The program's own record of a drive connected from another computer. The drive emulation keeps a
// separate state file, so a test that wants this drive shown as connected must also write the same
// unc there with drives().
Json mount(const std::string& letter) {
    return Json{{"letter", letter},
                {"ip", "10.0.0.9"},
                {"panel", 8100},
                {"host", "PC-2"},
                {"host_id", "id-2"},
                {"share", "Архив"},
                {"unc", "\\\\10.0.0.9\\Архив"},
                {"rights", "read"},
                {"user", "PC-2\\klc_1"},
                {"persistent", true},
                {"t", "01.03.2025 10:00"}};
}

// Opens the window on a scripted service that shares no folders, then lets a test either build
// single cards and dialogs by hand or drive the real tab through poll(). Requests are read back
// from `fake`, message boxes from `dialogs`, and widgets are found by their text, class or grid
// row.
class FoldersTabTest : public test::AppTest {
protected:
    // The environment variable, the state file and the scripted status are all in place before
    // open_answered(), so whatever the window reads while it opens is already the test's own.
    void SetUp() override {
        AppTest::SetUp();
        env.set("KESTRELINK_DRIVES", utf8_of(dir / "drives.json"));
        drives(Json::object());
        fake = std::make_shared<test::FakeApi>();
        fake->answer("/api/status", status(Json::array()));
        api = fake;
        open_answered();
        // Cards built directly by a test hang under this frame, apart from those the tab makes for
        // itself. It is not packed: reading options and invoking buttons need no visible widget.
        list = tk().new_path(".");
        tk().call({"frame", list});
    }

    // A full status of a running service. Everything but the folders and the adapters is constant,
    // so two statuses differ in nothing a test did not pass in.
    static Json status(Json folders, Json adapters = Json::array({adapter("Ethernet", false, {"192.168.1.5"})})) {
        return Json{{"version", "2.0.0"},
                    {"host", "KASSA-1"},
                    {"started", "15.12.2024 09:00"},
                    {"adapters", std::move(adapters)},
                    {"settings", {{"discovery", true}}},
                    {"jobs", Json::array()},
                    {"update", Json::object()},
                    {"folders", std::move(folders)}};
    }
    // Replaces the whole state file. Connections from an earlier call are gone unless they are
    // named again, so drives() with an empty object disconnects everything. The keys of
    // `connections` are drive letters without a colon.
    void drives(const Json& connections) {
        write_file_atomic(utf8_of(dir / "drives.json"), json_dump(Json{{"local", Json::array({"C"})},
                                                                       {"connections", connections},
                                                                       {"credentials", Json::object()}}));
    }
    // Stores the record under its letter, so a second mount with the same letter replaces the
    // first. The comma makes the lambda return a plain 0 in place of a copy of the record. The
    // tests poll afterwards to have the tab take it in.
    void add_mount(const Json& m) {
        app().gui->with([&](Json& d) { return d["mounts"][m["letter"].get<std::string>()] = m, 0; });
    }
    // The service answers `st` (none: it does not) at the next poll, which then runs.
    void poll(const std::optional<Json>& st) {
        // Set on each call, so a poll with a status also ends an outage that an earlier poll
        // without one began.
        fake->down = !st;
        if (st) fake->answer("/api/status", *st);
        app().refresh_now();
        settle();
    }
    // Paths of the tab's top-level widgets. Tk lists children in stacking order, which is creation
    // order as long as nobody raises one, so the indexes follow the tab from top to bottom: a
    // heading, its cards or its hint, then the next heading.
    std::vector<std::string> tab_list() {
        return tk().call({"winfo", "children", probe().folders_tab().scroll->inner}).items();
    }
    // Turns the tab into a list that can be compared at once: a label gives its text, anything
    // else its class. A card or a drive therefore appears as "Frame", and its contents have to be
    // checked separately.
    std::vector<std::string> tab_texts() {
        std::vector<std::string> out;
        for (const std::string& w : tab_list()) {
            const std::string cls = tk().call({"winfo", "class", w}).text();
            out.push_back(cls == "Label" ? tk().call({w, "cget", "-text"}).text() : cls);
        }
        return out;
    }
    // Finds the single widget with this text. The check is not fatal: with no match the caller
    // gets an empty path, and with several the first, after the failure has been recorded.
    std::string one(const std::string& path, const std::string& text) {
        const auto found = with_text(tk(), path, text);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? std::string() : found[0];
    }
    // "invoke" runs the button's command without any mouse event, so it works on cards that are
    // not on the screen.
    void click(const std::string& path, const std::string& text) { tk().call({one(path, text), "invoke"}); }
    // Counts from the start of the test, the window's first poll included, so tests compare it
    // with a value taken earlier and not with a fixed number.
    size_t polls() { return fake->count("GET", "/api/status"); }
    // The requests that change something, oldest first. Leaving out the GETs keeps status polls
    // from disturbing the counts and back().
    std::vector<test::FakeApi::Call> posts() {
        std::vector<test::FakeApi::Call> out;
        for (const auto& c : fake->calls())
            if (c.method == "POST") out.push_back(c);
        return out;
    }
    // The access line is a frame in row 2, column 1 of the card's grid, and its labels come back
    // in packing order. The code has a label of its own, so a folder with a code gives two texts
    // and one without gives a single text.
    std::vector<std::string> access_line(const std::string& card) {
        std::vector<std::string> out;
        const std::string frame = tk().call({"grid", "slaves", card, "-row", 2, "-column", 1}).text();
        for (const std::string& l : tk().call({"pack", "slaves", frame}).items())
            out.push_back(tk().call({l, "cget", "-text"}).text());
        return out;
    }

    // The dialog's widgets.
    std::string entry(const std::string& dlg, size_t i) { return of_class(tk(), dlg, "TEntry").at(i); }
    // Reads the dialog's first check button, the one that asks for an access code. "instate"
    // answers 1 or 0 without changing the state.
    bool checked(const std::string& dlg) {
        return tk().call({of_class(tk(), dlg, "TCheckbutton").at(0), "instate", "selected"}).integer() != 0;
    }
    // Clears the field first, as an insert alone would add to the text already there.
    void type(const std::string& w, const std::string& text) {
        tk().call({w, "delete", 0, "end"});
        tk().call({w, "insert", 0, text});
    }
    std::string get(const std::string& w) { return tk().call({w, "get"}).text(); }
    // Tk answers 0 for a path that has been destroyed, where other commands would raise an error,
    // so this can be asked after a dialog has closed.
    bool exists(const std::string& w) { return tk().call({"winfo", "exists", w}).integer() != 0; }

    // The same object that the window holds as `api`, kept under its own type so a test can change
    // the answers and read the calls after the window has opened.
    std::shared_ptr<test::FakeApi> fake;
    // A member and not a local of SetUp(), so the setting lasts for the whole test.
    test::ScopedEnv env;
    test::FakeShell shell;
    test::FakeElevation elevation;
    std::string list;
};

// ---- the card ----

TEST_F(FoldersTabTest, CardsShowHealthAccessAndTheirButtons) {
    // The two buttons about the code, "Копировать код" and "Новый код", exist only for a folder
    // that has one, which is why a folder with an empty code is expected to show three.
    const std::vector<std::string> five{"Открыть папку", "Копировать код", "Новый код", "Изменить…", "Закрыть доступ"};
    const std::vector<std::string> three{"Открыть папку", "Изменить…", "Закрыть доступ"};
    // Each case is a healthy folder with a few keys replaced. Two rules are easy to miss. Rights
    // without a wording of their own, such as "full", are shown as they stand. A null `state` wins
    // over a false `exists`: the card says in a muted colour that the check is pending, not in red
    // that the folder is gone.
    struct Case {
        Json change;  // over folder("Фото")
        const char* border;
        std::vector<std::string> access;
        const char* row3;  // "" for the address block
        const char* colour;
        std::vector<std::string> buttons;
    } cases[] = {
        {Json::object(), BORDER_SHARED, {"чтение и запись · код доступа:", " 1234-5678"}, "", INK, five},
        {{{"code", ""}, {"rights", "read"}},
         BORDER_SHARED,
         {"только чтение · без кода: подключит любой, кто видит этот компьютер"},
         "",
         INK,
         three},
        {{{"rights", "full"}}, BORDER_SHARED, {"full · код доступа:", " 1234-5678"}, "", INK, five},
        {{{"state", nullptr}, {"exists", false}},
         BORDER_FAULT,
         {"чтение и запись · код доступа:", " 1234-5678"},
         "служба ещё не проверила папку…",
         MUTED,
         five},
        {{{"exists", false}},
         BORDER_FAULT,
         {"чтение и запись · код доступа:", " 1234-5678"},
         "папки на диске нет — переименована или удалена?",
         RED,
         five},
        {{{"state", "Отказано в доступе"}},
         BORDER_FAULT,
         {"чтение и запись · код доступа:", " 1234-5678"},
         "Отказано в доступе",
         RED,
         five},
    };
    for (const Case& c : cases) {
        Json f = folder("Фото");
        // update() replaces the keys named in the change and leaves the others. {"exists": false}
        // therefore keeps the empty `state`, and the card has to find the fault from `exists`
        // alone.
        f.update(c.change);
        SCOPED_TRACE(json_dump(c.change));
        FolderCard card(list, app(), read_folder_leniently(f));
        EXPECT_EQ(tk().call({card.path(), "cget", "-highlightbackground"}).text(), c.border);
        EXPECT_EQ(in_row(tk(), card.path(), 0, "-text"), "Фото");
        EXPECT_EQ(in_row(tk(), card.path(), 1, "-text"), "C:\\Общие\\Фото");
        EXPECT_EQ(access_line(card.path()), c.access);
        // The address block depends on the adapters and not on the folder, so a healthy case
        // checks only its colour here. Its text has a test of its own.
        if (*c.row3) {
            EXPECT_EQ(in_row(tk(), card.path(), 3, "-text"), c.row3);
        }
        EXPECT_EQ(in_row(tk(), card.path(), 3, "-foreground"), c.colour);
        EXPECT_EQ(card_buttons(tk(), card.path()), c.buttons);
    }
}

TEST_F(FoldersTabTest, AHealthyCardListsEveryAddressOfEveryAdapter) {
    app().adapters = read_adapters_leniently(Json::array(
        {adapter("Ethernet", false, {"192.168.1.5"}), adapter("WireGuard", true, {"10.8.0.2", "10.9.0.2"})}));
    FolderCard card(list, app(), read_folder_leniently(folder("Фото")));
    EXPECT_EQ(in_row(tk(), card.path(), 3, "-text"),
              "\\\\192.168.1.5\\Фото                  Ethernet\n"
              "\\\\10.8.0.2\\Фото                     WireGuard · VPN\n"
              "\\\\10.9.0.2\\Фото                     WireGuard · VPN");
    // The card takes the adapters when it is built, so a second card is needed to see the effect.
    // With no adapters the row is still there, with an empty text.
    app().adapters.clear();
    FolderCard bare(list, app(), read_folder_leniently(folder("Фото")));
    EXPECT_EQ(in_row(tk(), bare.path(), 3, "-text"), "");
}

// Covers both forms of the client list: a hint on how to connect when it is empty, and otherwise
// one line and one button for each client. The second client has no last visit and an unknown
// host, so its line is shorter and shows "?".
TEST_F(FoldersTabTest, ClientsHaveALineAndADisconnectEach) {
    FolderCard none(list, app(), read_folder_leniently(folder("Фото")));
    EXPECT_EQ(with_text(tk(), none.path(),
                        "Ещё никто не подключил. На другом компьютере: Kestrelink → «Найти в сети» → «Подключить».")
                  .size(),
              1u);
    FolderCard card(list, app(),
                    read_folder_leniently(folder(
                        "Фото", "", Json::array({client("a1", "PC-2", "02.03.2025 11:00"), client("b2", "?")}))));
    EXPECT_EQ(with_text(tk(), card.path(), "Подключили:").size(), 1u);
    EXPECT_EQ(with_text(tk(), card.path(),
                        "  🖥 PC-2  (10.0.0.7) — с 01.03.2025 10:00, последний раз 02.03.2025 11:00")
                  .size(),
              1u);
    EXPECT_EQ(with_text(tk(), card.path(), "  🖥 ?  (10.0.0.7) — с 01.03.2025 10:00").size(), 1u);
    // The buttons come in the order of the clients, so drops[1] belongs to "b2". The request body
    // below confirms it.
    const auto drops = with_text(tk(), card.path(), "отключить");
    ASSERT_EQ(drops.size(), 2u);
    // Themed buttons have no -foreground option, so the red text asked for on the next line
    // depends on this class.
    EXPECT_EQ(tk().call({"winfo", "class", drops[1]}).text(), "Button");  // the classic one
    EXPECT_EQ(tk().call({drops[1], "cget", "-foreground"}).text(), RED);

    tk().call({drops[1], "invoke"});
    settle();
    EXPECT_EQ(dialogs.shown.back().text,
              "Отключить ? от папки «Фото»?\n\nЧтобы подключиться снова, там понадобится код доступа.");
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0].path, "/api/folder/revoke");
    // The client goes by its id and not by its host. The question box and the status bar show "?",
    // which could not tell two unknown computers apart.
    EXPECT_EQ(posts()[0].body, (Json{{"name", "Фото"}, {"client", "b2"}}));
    EXPECT_EQ(posts()[0].timeout, std::chrono::seconds(120));
    EXPECT_EQ(bar(), "  ? отключён от «Фото»");
}

// Presses each button twice, refusing the question first and then accepting it. A refusal must
// send nothing. An acceptance must send exactly one request, show a toast and poll the status
// once.
TEST_F(FoldersTabTest, CardActionsAskSendAndRefresh) {
    struct Case {
        const char* button;
        const char* question;
        const char* path;
        Json body;
        int timeout;
        const char* toast;
    } cases[] = {
        {"Новый код",
         "Выдать папке «Фото» новый код доступа?\n\nКто уже подключил её, останется подключённым; старым кодом "
         "подключить больше не получится.",
         "/api/folder/update", Json{{"name", "Фото"}, {"new_code", true}}, 30, "Новый код выдан"},
        {"Закрыть доступ",
         "Закрыть сетевой доступ к папке «Фото»?\n\nC:\\Общие\\Фото\n\nСама папка и файлы останутся на месте, у "
         "подключивших её компьютеров диск перестанет открываться.",
         "/api/folder/remove", Json{{"name", "Фото"}}, 180, "«Фото» больше не в сети"},
    };
    FolderCard card(list, app(), read_folder_leniently(folder("Фото")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        for (const bool yes : {false, true}) {
            // The whole list of boxes is compared below, so what the previous round showed has to
            // go first.
            dialogs.shown.clear();
            dialogs.yes = yes;
            // One card and one service serve all the rounds, so the counts are taken anew before
            // each click and only the differences are checked.
            const size_t sent = posts().size(), before = polls();
            click(card.path(), c.button);
            settle();
            // The first settle() carries out the request, and the second the refresh that its
            // success starts.
            settle();
            EXPECT_EQ(dialogs.shown, (std::vector<FakeDialogs::Shown>{{MessageKind::question, c.question}}));
            if (!yes) {
                EXPECT_EQ(posts().size(), sent);
                continue;
            }
            ASSERT_EQ(posts().size(), sent + 1);
            EXPECT_EQ(posts().back().path, c.path);
            EXPECT_EQ(posts().back().body, c.body);
            EXPECT_EQ(posts().back().timeout, std::chrono::seconds(c.timeout));
            EXPECT_EQ(bar(), std::string("  ") + c.toast);
            EXPECT_EQ(polls(), before + 1);
        }
    }
}

// A failure must end in one error box with the service's own words, an empty status bar and no new
// poll.
TEST_F(FoldersTabTest, AFailedActionShowsTheServicesTextAndDoesNotRefresh) {
    fake->fail("/api/folder/remove", "нет такой папки");
    FolderCard card(list, app(), read_folder_leniently(folder("Фото")));
    const size_t before = polls();
    click(card.path(), "Закрыть доступ");
    settle();
    // No refresh is expected, but the second settle() gives a wrong one the chance to run and be
    // counted. Without it the check of polls() could pass too early.
    settle();
    EXPECT_EQ(dialogs.shown.back(), (FakeDialogs::Shown{MessageKind::error, "нет такой папки"}));
    EXPECT_EQ(polls(), before);
    EXPECT_EQ(bar(), "  ");
}

// The path goes to the opener within the click itself, so no settle() is needed before the checks.
// Success shows no box. A refusal shows exactly one.
TEST_F(FoldersTabTest, OpenGoesToTheDesktopsOpenerAndItsRefusalToTheErrorBox) {
    FolderCard card(list, app(), read_folder_leniently(folder("Фото")));
    click(card.path(), "Открыть папку");
    EXPECT_EQ(shell.opened(), (std::vector<std::string>{"C:\\Общие\\Фото"}));
    EXPECT_TRUE(dialogs.shown.empty());
    // Makes the opener refuse from here on, while the card stays the same.
    shell.fail = 2;
    click(card.path(), "Открыть папку");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::error);
}

// ---- the tab ----

TEST_F(FoldersTabTest, OnlyAChangeOfWhatTheTabShowsRebuildsIt) {
    const Json with_one = status(Json::array({folder("Фото", "1234-5678", Json::array({client("a1", "PC-2")}))}));
    // The record and the state file must name the same share before the first poll, so that the
    // tab is first built with Z: connected and the later step to "unavailable" is a real change.
    add_mount(mount("Z"));
    drives({{"Z", {{"unc", "\\\\10.0.0.9\\Архив"}, {"state", "connected"}}}});
    poll(with_one);
    // The steps build on each other: `st` is never reset, so each one is compared with the tab as
    // the previous step left it. That is why "the same again" expects no rebuild even though the
    // status now differs a good deal from the first.
    struct Step {
        const char* what;
        std::function<void(Json&)> change;  // on the status
        bool rebuilds;
    } steps[] = {
        {"the same status", [](Json&) {}, false},
        {"a new client", [](Json& st) { st["folders"][0]["clients"].push_back(client("b2", "PC-3")); }, true},
        {"a new code", [](Json& st) { st["folders"][0]["code"] = "8765-4321"; }, true},
        {"a new address",
         [](Json& st) {
             // This address has no prefix, and the tab must still take it in as a change.
             st["adapters"][0]["addresses"].push_back({{"ip", "10.1.1.1"}});
         },
         true},
        {"the drive unavailable",
         [this](Json&) {
             // Only the state file changes here and the service repeats its last answer, so the
             // rebuild has to come from the state of the drive.
             drives({{"Z", {{"unc", "\\\\10.0.0.9\\Архив"}, {"state", "unavailable"}}}});
         },
         true},
        {"the same again", [](Json&) {}, false},
    };
    Json st = with_one;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(st);
        // A rebuild makes new widgets with new paths. Comparing paths therefore shows a rebuild
        // even when the number and the kind of the widgets stay the same, as with a changed code.
        const auto before = tab_list();
        poll(st);
        EXPECT_EQ(tab_list() != before, s.rebuilds);
    }
    const auto before = tab_list();
    // Nothing has changed since the last poll, so the new paths come from the `true` argument,
    // which forces the rebuild.
    probe().folders_tab().render(true);
    EXPECT_NE(tab_list(), before);
}

TEST_F(FoldersTabTest, TheListsHaveHeadingsCardsAndDrivesByLetter) {
    // SetUp() left the tab with no folders and no drives, so each heading is followed by its hint.
    EXPECT_EQ(tab_texts(), (std::vector<std::string>{
                               "Папки этого компьютера в сети",
                               "Пока ни одной. «Открыть папку в сеть…» — выбрать папку, права и код доступа.",
                               "Папки с других компьютеров, подключённые здесь",
                               "Нет. Найти папки — вкладка «Найти в сети», кнопка «Подключить».",
                           }));
    // Z is added before D on purpose: the tab must list the drives by letter and not in the order
    // they came.
    add_mount(mount("Z"));
    add_mount(mount("D"));
    poll(status(Json::array({folder("Архив"), folder("Фото")})));
    EXPECT_EQ(tab_texts(),
              (std::vector<std::string>{"Папки этого компьютера в сети", "Frame", "Frame",
                                        "Папки с других компьютеров, подключённые здесь", "Frame", "Frame"}));
    // Indexes 0 and 3 are the headings, 1 and 2 the shared folders, 4 and 5 the drives. The state
    // file has no connections, so both drives read as disconnected.
    const auto items = tab_list();
    EXPECT_EQ(in_row(tk(), items[1], 0, "-text"), "Архив");
    EXPECT_EQ(with_text(tk(), items[4], "D:").size() + with_text(tk(), items[4], "● диск D: отключён").size(), 1u);
    EXPECT_EQ(with_text(tk(), items[5], "● диск Z: отключён").size(), 1u);
}

TEST_F(FoldersTabTest, WithoutTheServiceTheBannerLeadsAndTheDrivesStay) {
    const auto& tab = probe().folders_tab();
    // "winfo manager" is empty for a widget that no geometry manager holds, so the banner exists
    // from the start but is hidden.
    EXPECT_EQ(tk().call({"winfo", "manager", tab.banner.frame}).text(), "");
    add_mount(mount("D"));
    for (const bool installed : {false, true}) {
        // The flag and the answer of the scripted process are set to agree, exit code 0 for
        // installed and 1 for not, so the result is the same whether the window reads the flag or
        // asks again.
        app().service_installed = installed;
        procs.answer = [installed](const test::FakeProcesses::Call&) {
            return platform::RunResult{installed ? 0u : 1u, "", ""};
        };
        poll(std::nullopt);
        // The first packed widget is the topmost, so this checks that the banner stands above the
        // lists and not merely that it is shown.
        EXPECT_EQ(tk().call({"pack", "slaves", tab.path()}).items().front(), tab.banner.frame);
        EXPECT_EQ(tk().call({tab.banner.btn, "cget", "-text"}).text(), installed ? "Запустить" : "Включить раздачу");
        EXPECT_EQ(tk().call({tab.banner.lbl, "cget", "-text"}).text(),
                  "Чтобы открывать папки этого компьютера в сеть, нужна служба Kestrelink.\nПодключать папки с "
                  "других компьютеров можно и без неё.");
        // The shared folders give way to one line saying that the service does not answer. The
        // drive stays, since its record is the program's own and needs no service.
        EXPECT_EQ(tab_texts(),
                  (std::vector<std::string>{"Папки этого компьютера в сети", "Служба Kestrelink не отвечает.",
                                            "Папки с других компьютеров, подключённые здесь", "Frame"}));
    }
    // The next answered poll must hide the banner again, after two failed ones have shown it.
    poll(status(Json::array()));
    EXPECT_EQ(tk().call({"winfo", "manager", tab.banner.frame}).text(), "");
}

TEST_F(FoldersTabTest, AddClickExplainsWhatIsMissingOrOpensTheDialog) {
    const std::string asked_start =
        "Служба Kestrelink на этом компьютере установлена, но не отвечает. Папки в сеть открывает она.\n\nЗапустить "
        "службу? Windows спросит права администратора.";
    const std::string asked_enable =
        "Папки в сеть открывает служба Kestrelink, а на этом компьютере раздача выключена (при установке не отмечено "
        "«Раздавать принтеры этого компьютера»).\n\nВключить раздачу? Windows спросит права администратора.\nКакие "
        "принтеры при этом в сети — видно и меняется на вкладке «Мои принтеры».";
    const std::string old =
        "), она папки не умеет.\n\nПерезапустите компьютер или на вкладке «Настройки» выключите "
        "и снова включите раздачу.";
    // With no status at all, `installed` decides between the offers to start and to install the
    // service, and `yes` decides whether anything runs. A status from an old service leads to an
    // error box and no run, even where the answer would be yes. Its version is quoted as "1.2.0",
    // or as "?" when the status has none.
    struct Case {
        std::optional<Json> st;
        bool installed, yes;
        FakeDialogs::Shown box;
        const char* runs;  // the elevated option, or ""
    } cases[] = {
        {std::nullopt, true, false, {MessageKind::question, asked_start}, ""},
        {std::nullopt, true, true, {MessageKind::question, asked_start}, "--start-service"},
        {std::nullopt, false, false, {MessageKind::question, asked_enable}, ""},
        {std::nullopt, false, true, {MessageKind::question, asked_enable}, "--install-service"},
        {Json{{"version", "1.2.0"}},
         true,
         true,
         {MessageKind::error, "Служба Kestrelink на этом компьютере старой версии (1.2.0" + old},
         ""},
        {Json{{"host", "KASSA-1"}},
         true,
         true,
         {MessageKind::error, "Служба Kestrelink на этом компьютере старой версии (?" + old},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.text);
        dialogs.shown.clear();
        dialogs.yes = c.yes;
        // Set directly and not through a poll, so each case depends on nothing but this status and
        // the flag below.
        app().last_status = test::read_status(c.st);
        app().service_installed = c.installed;
        const size_t elevated = elevation.calls().size();
        probe().folders_tab().add_click();
        settle();
        EXPECT_EQ(dialogs.shown, (std::vector<FakeDialogs::Shown>{c.box}));
        // An empty string stands for no elevated run. In that case the number of calls must not
        // have moved.
        if (*c.runs) {
            ASSERT_EQ(elevation.calls().size(), elevated + 1);
            // The option is passed in quotes, as in "--start-service" with the quote marks as part
            // of the parameters.
            EXPECT_EQ(elevation.calls().back().parameters, std::string("\"") + c.runs + "\"");
        } else {
            EXPECT_EQ(elevation.calls().size(), elevated);
        }
    }
    // With a complete status the same click asks nothing and opens the dialog.
    app().last_status = read_status_leniently(status(Json::array()));
    probe().folders_tab().add_click();
    const auto opened = of_class(tk(), ".", "Toplevel");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(tk().call({"wm", "title", opened[0]}).text(), "Открыть папку в сеть");
    tk().call({"destroy", opened[0]});
}

// ---- the dialog ----

TEST_F(FoldersTabTest, DialogTheCodeIsAskedForUnlessTheFolderHasNone) {
    // A missing code and an empty code are different: an empty one means the folder is open
    // without a code, while a missing one leaves the box ticked.
    Json without_key = folder("Фото");
    without_key.erase("code");
    // A null `f` stands for a new folder, where the code is asked for by default.
    struct Case {
        Json f;
        bool checked;
    } cases[] = {{nullptr, true}, {folder("Фото"), true}, {folder("Фото", ""), false}, {without_key, true}};
    for (const Case& c : cases) {
        const std::string dlg =
            FolderDialog::open(app(), c.f.is_null() ? std::nullopt : std::optional(read_folder_leniently(c.f)));
        EXPECT_EQ(checked(dlg), c.checked) << c.f;
        EXPECT_EQ(tk().call({"wm", "title", dlg}).text(),
                  c.f.is_null() ? "Открыть папку в сеть" : "Изменить сетевую папку");
        // The grab keeps input away from the main window while the dialog is open.
        EXPECT_EQ(tk().call({"grab", "current"}).text(), dlg);
        tk().call({"event", "generate", dlg, "<Escape>"});
        tk().update();
        EXPECT_FALSE(exists(dlg));
    }
}

TEST_F(FoldersTabTest, DialogBrowseFillsThePathAndProposesANameOnlyForABlankOne) {
    // The chosen path is brought to the platform's own form: "/srv//Общие/./Фото/../Отчёты"
    // becomes "/srv/Общие/Отчёты" and proposes its last part, "Отчёты", as the name. Three spaces
    // count as a blank name, while a typed name is kept. A drive root such as "D:/" has no last
    // part, so its letter serves as the name.
    struct Case {
        const char* typed_name;
        const char* chosen;
        const char* path;
        const char* name;
    } cases[] = {
        {"", WINDOWS_PATHS ? "D:/" : "/srv/", WINDOWS_PATHS ? "D:\\" : "/srv", WINDOWS_PATHS ? "D" : "srv"},
        {"   ", "/srv//Общие/./Фото/../Отчёты", WINDOWS_PATHS ? "\\srv\\Общие\\Отчёты" : "/srv/Общие/Отчёты", "Отчёты"},
        {"Моё имя", "/srv/docs", WINDOWS_PATHS ? "\\srv\\docs" : "/srv/docs", "Моё имя"},
        {"Моё имя", "", "было", "Моё имя"},  // cancelled: both stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::string dlg = FolderDialog::open(app());
        // A known old value shows both outcomes: a choice replaces it, and a cancelled chooser
        // leaves it.
        type(entry(dlg, 0), "было");
        type(entry(dlg, 1), c.typed_name);
        dialogs.chosen = c.chosen;
        click(dlg, "Обзор…");
        // The chooser must belong to the dialog and not to the main window.
        EXPECT_EQ(dialogs.choosers.back(), dlg);
        EXPECT_EQ(get(entry(dlg, 0)), c.path);
        EXPECT_EQ(get(entry(dlg, 1)), c.name);
        EXPECT_TRUE(exists(dlg));
        tk().call({"destroy", dlg});
    }
}

TEST_F(FoldersTabTest, DialogOpeningSendsTheRequestAndAnnouncesTheCodeLater) {
    const std::string opened =
        "Папка «Фото» открыта в сеть.\n\nНа другом компьютере: Kestrelink → «Найти в сети» → «Подключить».";
    // The cases differ only in the status that the refresh brings. The announcement takes the code
    // from there and not from the answer to the request, so a folder missing from the list is
    // announced without a code.
    struct Case {
        const char* what;
        Json status_after;
        std::string text;
    } cases[] = {
        {"the code", status(Json::array({folder("Фото", "1234-5678")})),
         opened + "\n\nКод доступа: 1234-5678\nОн же — на карточке папки, кнопка «Копировать код»."},
        {"no code", status(Json::array({folder("Фото", "")})), opened},
        {"not listed", status(Json::array({folder("Архив")})), opened},
    };
    // The dialog sends an empty name and the service answers with the one it chose, which is the
    // name in the announcement.
    fake->answer("/api/folder/add", Json{{"ok", true}, {"name", "Фото"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settle();  // the window's own poll, when its time came meanwhile
        dialogs.shown.clear();
        fake->answer("/api/status", c.status_after);
        const std::string dlg = FolderDialog::open(app());
        // A path of spaces counts as none: the box belongs to the dialog, which stays open for
        // another try.
        type(entry(dlg, 0), "   ");
        click(dlg, "Открыть в сеть");
        EXPECT_EQ(dialogs.shown, (std::vector<FakeDialogs::Shown>{{MessageKind::error, "Выберите папку", dlg}}));
        ASSERT_TRUE(exists(dlg));
        dialogs.shown.clear();
        // The spaces around the path must be gone from the request body checked below.
        type(entry(dlg, 0), "  C:\\Общие\\Фото  ");
        // The second radio button is the read-only one. The next line unticks the code, which is
        // ticked for a new folder, and so the body has "read" and false.
        tk().call({of_class(tk(), dlg, "TRadiobutton").at(1), "invoke"});
        tk().call({of_class(tk(), dlg, "TCheckbutton").at(0), "invoke"});
        click(dlg, "Открыть в сеть");
        // Checked before settle(): the dialog closes at once and the status bar tells of the
        // progress, with the request still to be carried out.
        EXPECT_FALSE(exists(dlg));
        EXPECT_EQ(bar(), "  Открываю папку в сеть…");
        const size_t before = polls();
        settle();  // the add
        EXPECT_EQ(posts().back().path, "/api/folder/add");
        EXPECT_EQ(posts().back().body,
                  (Json{{"path", "C:\\Общие\\Фото"}, {"name", ""}, {"rights", "read"}, {"use_code", false}}));
        EXPECT_EQ(posts().back().timeout, std::chrono::seconds(180));
        EXPECT_EQ(bar(), "  ");
        settle();  // the refresh
        EXPECT_EQ(polls(), before + 1);
        // The announcement waits for more than 1000 ms and at most 1200 ms. By then the refresh
        // above has brought the status from which its text is made.
        timers.advance(1000);
        EXPECT_TRUE(dialogs.shown.empty());
        timers.advance(200);
        EXPECT_EQ(dialogs.shown, (std::vector<FakeDialogs::Shown>{{MessageKind::info, c.text}}));
    }
}

TEST_F(FoldersTabTest, DialogARefusedOpeningShowsTheServicesTextAndAnnouncesNothing) {
    fake->fail("/api/folder/add", "имя «Фото» уже занято папкой C:\\Фото");
    const std::string dlg = FolderDialog::open(app());
    type(entry(dlg, 0), "C:\\Другое");
    type(entry(dlg, 1), "Фото");
    const size_t before = polls();
    click(dlg, "Открыть в сеть");
    settle();
    settle();
    // Longer than the 1200 ms within which a successful opening would have announced itself, so a
    // wrong announcement would show up in the list below.
    timers.advance(1300);
    EXPECT_EQ(dialogs.shown,
              (std::vector<FakeDialogs::Shown>{{MessageKind::error, "имя «Фото» уже занято папкой C:\\Фото"}}));
    EXPECT_EQ(bar(), "  ");
    EXPECT_EQ(polls(), before);
}

TEST_F(FoldersTabTest, DialogSavingSendsAllThreeKeysEvenUnchanged) {
    // An existing folder shows its name as plain text and has no entry fields, since the name is
    // what the update request goes by.
    const std::string dlg = FolderDialog::open(app(), read_folder_leniently(folder("Фото", "")));
    EXPECT_EQ(with_text(tk(), dlg, "Фото").size(), 1u);
    EXPECT_TRUE(of_class(tk(), dlg, "TEntry").empty());
    const size_t before = polls();
    click(dlg, "Сохранить");
    EXPECT_FALSE(exists(dlg));
    settle();
    EXPECT_EQ(posts().back().path, "/api/folder/update");
    // Nothing was touched, yet the rights and the code choice are sent as well. `use_code` is
    // false because the folder came with an empty code.
    EXPECT_EQ(posts().back().body, (Json{{"name", "Фото"}, {"rights", "change"}, {"use_code", false}}));
    EXPECT_EQ(posts().back().timeout, std::chrono::seconds(180));
    EXPECT_EQ(bar(), "  Сохранено");
    settle();
    EXPECT_EQ(polls(), before + 1);
}

// For a person to look at: build/screenshots/folders_tab.png (two folders, one with clients, and
// two drives), folder_dialog_new.png and folder_dialog_edit.png.
TEST_F(FoldersTabTest, ScreenshotsOfTheTabAndTheDialog) {
    // A fixed size keeps the pictures comparable from run to run.
    tk().call({"wm", "geometry", ".", "1000x860+0+0"});
    add_mount(mount("D"));
    Json z = mount("Z");
    z["share"] = "Фото";
    z["unc"] = "\\\\10.0.0.9\\Фото";
    add_mount(z);
    // Only Z is in the state file, so the picture shows one connected drive and one disconnected.
    drives({{"Z", {{"unc", "\\\\10.0.0.9\\Фото"}, {"state", "connected"}}}});
    Json shared = folder("Бухгалтерия", "4821-0937",
                         Json::array({client("a1", "KASSA-2", "14.03.2025 09:12"), client("b2", "?")}));
    // The second card shows the other look: no code, read only, and a folder that is missing from
    // the disk.
    Json missing = folder("Сканы", "");
    missing["rights"] = "read";
    missing["exists"] = false;
    poll(status(Json::array({shared, missing}),
                Json::array({adapter("Ethernet", false, {"192.168.1.5"}), adapter("WireGuard", true, {"10.8.0.2"})})));
    // A notebook draws only its selected tab, so this one has to be brought to the front before
    // the picture is taken.
    tk().call({probe().nb(), "select", probe().folders_tab().path()});
    tk().update();
    EXPECT_GT(std::filesystem::file_size(test::save_screenshot("folders_tab")), 0u);

    std::string dlg = FolderDialog::open(app());
    type(entry(dlg, 0), "C:\\Общие\\Фото отпуска");
    type(entry(dlg, 1), "Фото отпуска");
    tk().update();
    EXPECT_GT(std::filesystem::file_size(test::save_screenshot("folder_dialog_new")), 0u);
    tk().call({"destroy", dlg});
    dlg = FolderDialog::open(app(), read_folder_leniently(missing));
    tk().update();
    EXPECT_GT(std::filesystem::file_size(test::save_screenshot("folder_dialog_edit")), 0u);
    tk().call({"destroy", dlg});
}

}  // namespace
}  // namespace kestrelink::gui

#else
KL_LINUX_ONLY_FILE(GuiFoldersTab, "the drives seam as Linux emulates it")
#endif
