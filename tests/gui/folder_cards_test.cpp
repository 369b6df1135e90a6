// The drive card, the remote folder card and the connect dialog in a real window, over this
// platform's drive emulation (a state file of the test's own) and a sharing computer served on
// 127.0.0.2.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "common/gui_settings.h"
#include "fakes/fake_elevation.h"
#include "fakes/fake_shell.h"
#include "folders/mounts.h"
#include "gui/connect_dialog.h"
#include "gui/find_tab.h"
#include "gui/folder_common.h"
#include "gui/folders_tab.h"
#include "gui/look.h"
#include "gui/mount_card.h"
#include "gui/remote_folder_card.h"
#include "gui/scrollable.h"
#include "gui/shown_text.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/xvfb.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/json.h"
#include "widget_search.h"

namespace kestrelink::gui {
namespace {

using test::FakeDialogs;

// The tests press the real buttons of the cards and the dialog, let the background work finish,
// and then look at each place a drive is recorded. Those are the settings in memory, the settings
// file, the emulated drives file, the requests that reached the peer and the widgets on screen.
// The fixture opens the window and draws the find tab from a made-up scan; a test then sets up
// drives and mounts before it builds a card, since a card shows the state it was built with. After
// a click, settle() must come before any check of what the worker did.
constexpr const char* CONNECT = "/api/folders/connect";
constexpr const char* DISCONNECT = "/api/folders/disconnect";

// Shared setup for the tests below. The computer offering the folder is the HTTP server in peer,
// and the cards go into a frame of the fixture's own, so they are apart from the widgets of the
// tabs.
class FolderCards : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The environment and the peer's answers are in place before the window opens, so nothing
        // it starts can see the values from outside the test. The find tab is filled afterwards,
        // because its widgets exist only once the window does.
        env.set("KESTRELINK_DRIVES", drives_file());
        env.set("COMPUTERNAME", "PC-1");
        peer.set(
            CONNECT,
            {.body = json_dump(Json{
                 {"ok", true}, {"share", "Фото"}, {"user", "PC-2\\klc_1"}, {"password", "pw"}, {"rights", "change"}})});
        peer.set(DISCONNECT, {.body = R"({"ok": true})"});
        open_answered();
        show_in_find_tab();
        // This frame is not laid out except in the screenshot test. Options, grid positions and
        // button presses work on widgets that are not on screen.
        list = tk().new_path(".");
        tk().call({"frame", list});
    }

    std::string drives_file() { return utf8_of(dir / "drives.json"); }
    // Replaces the whole state file: "local" holds the letters already in use, "connections" the
    // network drives by letter, and "credentials" the stored logons by address. What a call leaves
    // out is reset to its default, so a test passes everything it needs at once.
    void drives(const Json& connections, const Json& local = Json::array({"C"}),
                const Json& credentials = Json::object()) {
        write_file_atomic(
            drives_file(),
            json_dump(Json{{"local", local}, {"connections", connections}, {"credentials", credentials}}));
    }
    // Uses the port the peer really listens on, so a request made for this entry reaches it. The
    // host and host_id match those in entry(), so a drive recorded there belongs to this computer.
    ServerEntry server() const {
        return Json{{"ip", "127.0.0.2"}, {"panel", peer.port()}, {"host", "PC-2"}, {"host_id", "id-2"}}
            .get<ServerEntry>();
    }
    static RemoteFolderEntry folder(bool need_code = true) {
        return {.name = "Фото", .rights = "change", .need_code = need_code};
    }
    // The find tab drawn from a scan that found server() offering folder(): each drawing of the
    // tab makes its list's widgets anew, so a changed list says it was drawn again.
    void show_in_find_tab() {
        Json srv = to_json(server());
        srv["printers"] = Json::array();
        srv["folders"] = Json::array({to_json(folder())});
        // The result is put straight into the tab and drawn, so no network scan runs.
        probe().find_tab().result = Json{{"servers", Json::array({srv})}}.get<ScanResult>();
        probe().find_tab().render();
    }
    std::vector<std::string> find_list() {
        return tk().call({"winfo", "children", probe().find_tab().scroll->inner}).items();
    }
    // The folders tab's list: a rebuild makes all of it anew.
    std::vector<std::string> folders_list() {
        return tk().call({"winfo", "children", probe().folders_tab().scroll->inner}).items();
    }
    // Which of two lists was drawn first: widget paths carry the interpreter's rising serial.
    static long serial_of(const std::vector<std::string>& list) {
        return list.empty() ? -1 : std::stol(list.front().substr(list.front().rfind(".w") + 2));
    }
    // The drives as the running program holds them in memory; saved() reads the settings file
    // instead. Tests that check both show that a change was written and not merely made.
    Json mounts() {
        return app().gui->with([](const Json& d) { return json_member(d, "mounts"); });
    }
    Json saved() { return json_parse(read_file(utf8_of(dir / "окно.json"))); }

    std::vector<std::string> with_text(const std::string& path, const std::string& text) {
        return test::with_text(tk(), path, text);
    }
    std::vector<std::string> of_class(const std::string& path, const std::string& cls) {
        return test::of_class(tk(), path, cls);
    }
    // The one widget with this text. A wrong count is reported without stopping the test, and when
    // none matched the empty path goes back to the caller. Some tests call it for the count alone
    // and drop the result.
    std::string one(const std::string& path, const std::string& text) {
        const auto found = with_text(path, text);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? std::string() : found[0];
    }
    std::vector<std::string> buttons(const std::string& card) { return test::card_buttons(tk(), card); }
    // Row 0 of a card is its title, row 1 the details and row 2 the state or the address; the row
    // numbers in the tests follow this.
    std::string text_in_row(const std::string& card, int row) { return test::in_row(tk(), card, row, "-text"); }
    std::string colour_in_row(const std::string& card, int row) { return test::in_row(tk(), card, row, "-foreground"); }
    // A drive as the settings file keeps it, pointing at the peer. The share goes into "unc" too,
    // so the two agree whatever name a test passes.
    Json entry(const std::string& letter, const std::string& share = "Фото") {
        return Json{{"letter", letter},
                    {"ip", "127.0.0.2"},
                    {"panel", peer.port()},
                    {"host", "PC-2"},
                    {"host_id", "id-2"},
                    {"share", share},
                    {"unc", "\\\\127.0.0.2\\" + share},
                    {"rights", "change"},
                    {"user", "PC-2\\klc_1"},
                    {"persistent", true},
                    {"t", "01.03.2025 10:00"}};
    }
    MountEntry mount_entry(const std::string& letter) { return entry(letter).get<MountEntry>(); }
    void add_mount(const Json& m) {
        // The comma makes the assignment and then returns 0, so the lambda does not hand back a
        // copy of the stored JSON.
        app().gui->with([&](Json& d) { return d["mounts"][m["letter"].get<std::string>()] = m, 0; });
    }

    test::ScopedEnv env;
    test::HttpTestServer peer{"127.0.0.2"};
    test::FakeShell shell;
    std::string list;
};

TEST_F(FolderCards, DriveCardInEachState) {
    struct Case {
        const char* st;
        const char* line;
        const char* colour;
        std::vector<std::string> buttons;
        const char* border;
    } cases[] = {
        {"connected", "● диск Z: подключён", GREEN, {"Открыть", "Отключить"}, "#8fd3a8"},
        {"unavailable",
         "● диск Z: Windows помнит, но не подключил — компьютер с папкой выключен или недоступен",
         RED,
         {"Переподключить", "Отключить"},
         "#d7dde5"},
        {"none", "● диск Z: отключён", GREY, {"Переподключить", "Отключить"}, "#d7dde5"},
        {"taken", "● буква Z: занята другим диском", RED, {"Переподключить", "Отключить"}, "#d7dde5"},
    };
    for (const Case& c : cases) {
        // The state is passed in and the card draws it as given. No drives file is written in this
        // test, which is why all four states can be shown for the same entry.
        MountCard card(list, app(), mount_entry("Z"), c.st);
        EXPECT_EQ(text_in_row(card.path(), 0), "Фото  на PC-2");
        EXPECT_EQ(text_in_row(card.path(), 1), "\\\\127.0.0.2\\Фото · чтение и запись · подключена 01.03.2025 10:00");
        EXPECT_EQ(text_in_row(card.path(), 2), c.line) << c.st;
        EXPECT_EQ(colour_in_row(card.path(), 2), c.colour) << c.st;
        EXPECT_EQ(buttons(card.path()), c.buttons) << c.st;
        EXPECT_EQ(tk().call({card.path(), "cget", "-highlightbackground"}).text(), c.border);
        // The icon is a canvas in column 0, and the lamp is the third item that "find all" lists.
        // It is green for a connected drive and red for the other three, even for "none", whose
        // line of text is grey. An item added below the lamp would shift this index.
        const std::string lamp =
            tk().call({tk().call({"grid", "slaves", card.path(), "-column", 0}).text(), "find", "all"}).items()[2];
        const std::string canvas = tk().call({"grid", "slaves", card.path(), "-column", 0}).text();
        EXPECT_EQ(tk().call({canvas, "itemcget", lamp, "-fill"}).text(),
                  std::string(c.st) == "connected" ? GREEN : RED);
        if (std::string(c.st) == "connected") {
            EXPECT_EQ(tk().call({one(card.path(), "Открыть"), "cget", "-style"}).text(), "Accent.TButton");
        }
    }
    // Empty rights and time keep their separators.
    Json bare = entry("Y");
    bare.erase("rights");
    bare.erase("t");
    MountCard card(list, app(), bare.get<MountEntry>(), "none");
    EXPECT_EQ(text_in_row(card.path(), 1), "\\\\127.0.0.2\\Фото ·  · подключена ");
}

TEST_F(FolderCards, OpenAndItsFailure) {
    MountCard card(list, app(), mount_entry("Z"), "connected");
    tk().call({one(card.path(), "Открыть"), "invoke"});
    EXPECT_EQ(shell.opened(), (std::vector<std::string>{"Z:\\"}));
    // The second press fails as if xdg-open were not there. The box must hold that error's own
    // text, and being the only one shown it also proves that the first press raised none.
    shell.fail = ENOENT;
    tk().call({one(card.path(), "Открыть"), "invoke"});
    EXPECT_EQ(dialogs.shown,
              (std::vector<FakeDialogs::Shown>{{MessageKind::error, os_error(ENOENT, "xdg-open").what()}}));
}

TEST_F(FolderCards, DisconnectAnsweredNoStartsNothing) {
    add_mount(entry("Z"));
    MountCard card(list, app(), mount_entry("Z"), "connected");
    // The answer is set before the press, because the question is asked and answered inside the
    // "invoke" call.
    dialogs.yes = false;
    tk().call({one(card.path(), "Отключить"), "invoke"});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::question);
    EXPECT_EQ(dialogs.shown[0].text,
              "Отключить диск Z: (\\\\127.0.0.2\\Фото)?\n\nФайлы на том компьютере не пострадают. Чтобы подключить "
              "снова, понадобится код доступа.");
    // No worker was started beyond those already counted, so the refusal came before any work, and
    // the record of the drive is still there.
    EXPECT_EQ(workers.started(), ran);
    EXPECT_TRUE(mounts().contains("Z"));
}

TEST_F(FolderCards, DisconnectFromTheRemoteCardSavesRedrawsAndOffersConnectAgain) {
    // The drives file and the settings must name the same share under the same letter, otherwise
    // the card would not show the drive as connected.
    drives({{"Z", {{"unc", "\\\\127.0.0.2\\Фото"}, {"state", "connected"}}}});
    add_mount(entry("Z"));
    RemoteFolderCard card(list, app(), server(), folder());
    EXPECT_EQ(text_in_row(card.path(), 2), "\\\\127.0.0.2\\Фото   подключена как Z:");
    EXPECT_EQ(colour_in_row(card.path(), 2), GREEN);
    EXPECT_EQ(buttons(card.path()), (std::vector<std::string>{"Открыть", "Отключить"}));
    // Remembered before the press: a redraw replaces the widgets, so different paths afterwards
    // mean the list was drawn again.
    const auto find_before = find_list();
    const auto folders_before = folders_list();
    tk().call({one(card.path(), "Отключить"), "invoke"});
    settle();
    // One press has to clear the drive in memory, in the settings file and in the emulated drives,
    // and to tell the other computer exactly once.
    EXPECT_FALSE(mounts().contains("Z"));
    EXPECT_FALSE(json_member(saved(), "mounts").contains("Z"));
    EXPECT_EQ(peer.count(DISCONNECT), 1u);
    EXPECT_EQ(bar(), "  Диск Z: отключён");
    EXPECT_NE(find_list(), find_before);
    EXPECT_NE(folders_list(), folders_before);
    EXPECT_LT(serial_of(folders_list()), serial_of(find_list())) << "folders first, then find";
    const std::string drives_now = read_file(drives_file());
    EXPECT_EQ(json_parse(drives_now)["connections"], Json::object());

    // A card does not change after it is built, so a second one is made to see the folder as not
    // connected.
    RemoteFolderCard again(list, app(), server(), folder());
    EXPECT_EQ(buttons(again.path()), (std::vector<std::string>{"Подключить"}));
    EXPECT_EQ(colour_in_row(again.path(), 2), INK);
}

TEST_F(FolderCards, DisconnectOfATakenLetterLeavesTheOtherDrive) {
    // The letter now belongs to a share of another computer, while the settings still record ours
    // under it. _mount_state compares the two addresses and reports "taken".
    drives({{"Z", {{"unc", "\\\\10.0.0.9\\Другое"}, {"state", "connected"}}}});
    add_mount(entry("Z"));
    MountCard card(list, app(), mount_entry("Z"), _mount_state(mount_entry("Z")));
    EXPECT_EQ(text_in_row(card.path(), 2), "● буква Z: занята другим диском");
    tk().call({one(card.path(), "Отключить"), "invoke"});
    settle();
    // Our record goes and the other computer is told, but the connection under Z: is not ours, so
    // it must stay. Closing by letter alone would cut off somebody else's drive.
    EXPECT_FALSE(mounts().contains("Z"));
    EXPECT_EQ(json_parse(read_file(drives_file()))["connections"]["Z"]["unc"], "\\\\10.0.0.9\\Другое");
    EXPECT_EQ(peer.count(DISCONNECT), 1u);
}

TEST_F(FolderCards, ReconnectTakesTheLetterAndRedrawsTheFoldersTab) {
    // The logon stored when the drive was first connected.
    drives(Json::object(), Json::array({"C"}), Json{{"127.0.0.2", Json{{"user", "PC-2\\klc_1"}}}});
    add_mount(entry("Z"));
    MountCard card(list, app(), mount_entry("Z"), "none");
    const auto find_before = find_list();
    const auto folders_before = folders_list();
    tk().call({one(card.path(), "Переподключить"), "invoke"});
    settle();
    EXPECT_EQ(json_parse(read_file(drives_file()))["connections"]["Z"]["unc"], "\\\\127.0.0.2\\Фото");
    EXPECT_EQ(bar(), "  Диск Z: подключён");
    EXPECT_NE(folders_list(), folders_before);
    // Connecting again from the folders tab redraws only that tab, and the find list keeps its
    // widgets.
    EXPECT_EQ(find_list(), find_before);
}

// A drive whose share the other computer named with a line feed, a right-to-left override and
// tag characters does not connect again (no logon is stored for it): the card and the box show
// the share escaped on one line.
TEST_F(FolderCards, ADriveThatDidNotConnectAgainShowsItsShareEscapedInTheBox) {
    // The tag characters lie beyond U+FFFF and so are escaped with a capital U and eight digits,
    // while the override takes four.
    const std::string share = "Фото\nна компьютере СЕРВЕР\u202E\U000E0048\U000E0049\U000E0044";
    const std::string shown = "Фото\\nна компьютере СЕРВЕР\\u202e\\U000e0048\\U000e0049\\U000e0044";
    drives(Json::object());
    add_mount(entry("Z", share));
    MountCard card(list, app(), entry("Z", share).get<MountEntry>(), "none");
    // The card cuts the share to what a name shows; the box says it whole, on one line.
    EXPECT_EQ(text_in_row(card.path(), 0), shown_text(share, SHOWN_NAME) + "  на PC-2");
    tk().call({one(card.path(), "Переподключить"), "invoke"});
    settle();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::error);
    const std::string& box = dialogs.shown[0].text;
    // The box opens with the address of the share, then ": " and the reason. The part before the
    // first such pair must be the escaped address in full.
    EXPECT_EQ(box.substr(0, box.find(": ")), "\\\\127.0.0.2\\" + shown) << box;
    EXPECT_EQ(box.find('\n'), std::string::npos) << box;
    EXPECT_EQ(json_parse(read_file(drives_file()))["connections"], Json::object());
}

TEST_F(FolderCards, RemoteFolderLines) {
    struct Case {
        Json folder;
        const char* line;
    } cases[] = {
        {{{"name", "Фото"}, {"rights", "change"}, {"need_code", true}}, "папка · чтение и запись · нужен код доступа"},
        {{{"name", "Фото"}, {"rights", "read"}, {"need_code", false}}, "папка · только чтение · без кода"},
        {{{"name", "Фото"}, {"rights", "read"}}, "папка · только чтение · без кода"},
        {{{"name", "Фото"}, {"rights", "full"}, {"need_code", true}}, "папка ·  · нужен код доступа"},
    };
    // Missing "need_code" reads as no code, and rights that are neither "change" nor "read" give
    // an empty text between the dots instead of the raw word. The entries go through
    // offered_folder, as raw JSON from another computer would.
    for (const Case& c : cases) {
        RemoteFolderCard card(list, app(), server(), offered_folder(c.folder));
        EXPECT_EQ(text_in_row(card.path(), 1), c.line);
        EXPECT_EQ(text_in_row(card.path(), 2), "\\\\127.0.0.2\\Фото");
        EXPECT_EQ(tk().call({card.path(), "cget", "-highlightbackground"}).text(), "#d7dde5");
    }
}

// The folder's name and the computer's host as another computer sent them, with a line feed,
// a right-to-left override and a zero-width space: the card and the connect dialog show them
// escaped as the log shows them, on one line each.
TEST_F(FolderCards, AnotherComputersNamesShowEscapedOnOneLine) {
    const ServerEntry computer =
        Json{{"ip", "127.0.0.2"}, {"panel", peer.port()}, {"host", "PC-\u202E2-CP"}}.get<ServerEntry>();
    const RemoteFolderEntry hostile{.name = "Фото\nна компьютере СЕРВЕР\u200B", .rights = "read", .need_code = true};
    const std::string name = "Фото\\nна компьютере СЕРВЕР\\u200b", host = "PC-\\u202e2-CP";

    RemoteFolderCard card(list, app(), computer, hostile);
    EXPECT_EQ(text_in_row(card.path(), 0), name);
    // The address line is built from the IP, so the odd host name does not appear in it; the
    // escaped folder name does.
    EXPECT_EQ(text_in_row(card.path(), 2), "\\\\127.0.0.2\\" + name);

    const std::string dlg = ConnectDialog::open(app(), computer, hostile);
    EXPECT_EQ(tk().call({"wm", "title", dlg}).text(), "Подключить «" + name + "»");
    // The only real line feed in this label is the dialog's own, between the folder and the
    // computer. Had the name kept its line feed, it could have passed for that second line.
    one(dlg, name + "\nна компьютере " + host + " (127.0.0.2)");
    one(dlg, "8 цифр с карточки папки в Kestrelink на " + host);
    tk().call({"destroy", dlg});
}

TEST_F(FolderCards, ConnectChecksTheCodeAndSendsItAsTyped) {
    struct Case {
        const char* typed;
        bool accepted;
        const char* sent;  // stripped, separators kept
    } cases[] = {{"1234-5678", true, "1234-5678"},
                 {" 1234 5678 ", true, "1234 5678"},
                 {"123-4567", false, ""},
                 {"1234-56789", false, ""}};
    for (const Case& c : cases) {
        // Boxes add up over the loop, so they are cleared to let each case expect exactly its own.
        dialogs.shown.clear();
        const std::string dlg = ConnectDialog::open(app(), server(), folder());
        const auto entries = of_class(dlg, "TEntry");
        ASSERT_EQ(entries.size(), 1u);
        const std::string entry = entries[0];
        tk().call({entry, "insert", 0, c.typed});
        tk().call({one(dlg, "Подключить"), "invoke"});
        // Checked before settle(): an accepted code closes the dialog at once without waiting for
        // the connection, and a refused one leaves it open for correction.
        const bool open = tk().call({"winfo", "exists", dlg}).integer() != 0;
        EXPECT_EQ(open, !c.accepted) << c.typed;
        if (!c.accepted) {
            EXPECT_EQ(dialogs.shown,
                      (std::vector<FakeDialogs::Shown>{{MessageKind::error, "Код доступа — 8 цифр", dlg}}));
            tk().call({"destroy", dlg});
            continue;
        }
        settle();
        // Read before the drive is removed, because the removal may send a request of its own and
        // the last one must be the connect request.
        const auto bodies = peer.requests();
        EXPECT_EQ(json_parse(bodies.back().body)["code"], c.sent);
        // Frees Z: and drops its record, so the next case starts from the same state.
        unmount(*app().gui, "Z", false);
    }
}

TEST_F(FolderCards, WithoutACodeTheLetterRowComesFirstAndReturnConnects) {
    const auto find_before = find_list();
    const auto folders_before = folders_list();
    const std::string dlg = ConnectDialog::open(app(), server(), folder(false));
    const std::string label = one(dlg, "Буква диска");
    // "grid info" answers with pairs of options and values in the order -in, -column, -row, so the
    // sixth element is the row.
    EXPECT_EQ(tk().call({"grid", "info", label}).items()[5], "1");  // -row 1
    EXPECT_TRUE(with_text(dlg, "Код доступа").empty());
    tk().call({"event", "generate", dlg, "<Return>"});
    tk().update();
    EXPECT_EQ(tk().call({"winfo", "exists", dlg}).integer(), 0);
    // Checked before settle(), while the work is still under way; afterwards this text has given
    // way to the final message.
    EXPECT_EQ(bar(), "  Подключаю «Фото» как Z:…");
    settle();
    // A folder without a code still sends the key, with an empty text as its value.
    EXPECT_EQ(json_parse(peer.requests().back().body)["code"], "");
    // Done: saved, the bar cleared then the toast, find then folders redrawn, the drive opened.
    EXPECT_EQ(json_member(saved(), "mounts")["Z"]["unc"], "\\\\127.0.0.2\\Фото");
    EXPECT_EQ(bar(), "  Папка «Фото» подключена как диск Z:");
    EXPECT_NE(find_list(), find_before);
    EXPECT_NE(folders_list(), folders_before);
    EXPECT_LT(serial_of(find_list()), serial_of(folders_list())) << "find first, then folders";
    EXPECT_EQ(shell.opened(), (std::vector<std::string>{"Z:\\"}));
    EXPECT_TRUE(dialogs.shown.empty());

    // Built anew, the card finds the drive in the settings and shows its letter.
    RemoteFolderCard card(list, app(), server(), folder(false));
    EXPECT_EQ(text_in_row(card.path(), 2), "\\\\127.0.0.2\\Фото   подключена как Z:");
}

TEST_F(FolderCards, NoFreeLetterKeepsTheDialog) {
    // All 26 letters are marked as in use, so not one is left to choose.
    Json all = Json::array();
    for (char l = 'A'; l <= 'Z'; ++l)
        all.push_back(std::string(1, l));
    drives(Json::object(), all);
    const std::string dlg = ConnectDialog::open(app(), server(), folder(false));
    tk().call({one(dlg, "Подключить"), "invoke"});
    EXPECT_EQ(dialogs.shown, (std::vector<FakeDialogs::Shown>{{MessageKind::error, "Свободных букв дисков нет", dlg}}));
    // The refusal comes in the dialog itself: it stays open and no worker is started, so the user
    // can free a letter and press again.
    EXPECT_EQ(tk().call({"winfo", "exists", dlg}).integer(), 1);
    EXPECT_EQ(workers.started(), ran);
}

TEST_F(FolderCards, AFailureAfterANewKeyKeepsTheKeyAndSaysWhy) {
    const auto find_before = find_list();
    // Replaces the good answer from SetUp. The "error" text the other computer sends is what the
    // box must show after its own first line.
    peer.set(CONNECT, {.status = 403, .body = R"({"error": "неверный код доступа"})"});
    ConnectDialog::connect(app(), server(), folder(), "1234-5678", "Z", true);
    settle();
    // The key made for this attempt must be on disk although the connection failed, and the file
    // must hold the same one as memory. The other computer has already been sent it, and a later
    // attempt has to come with the same key.
    const std::string key = app().gui->with([](const Json& d) { return json_text(json_member(d, "client_key")); });
    EXPECT_EQ(json_member(saved(), "client_key"), key);
    EXPECT_EQ(
        dialogs.shown,
        (std::vector<FakeDialogs::Shown>{{MessageKind::error, "Папка «Фото» не подключилась:\nневерный код доступа"}}));
    EXPECT_EQ(find_list(), find_before);
    EXPECT_TRUE(shell.opened().empty());
}

TEST_F(FolderCards, ANoteIsShownAndNothingOpened) {
    // Must exist before the connection is made, since the note depends on the kind of logon seen
    // at that time.
    test::FakeElevation elevation;
    elevation.token_type = 2;  // the full half of a split logon
    ConnectDialog::connect(app(), server(), folder(), "1234-5678", "Z", true);
    settle();
    EXPECT_EQ(dialogs.shown,
              (std::vector<FakeDialogs::Shown>{
                  {MessageKind::info, std::string("Папка «Фото» подключена как диск Z:\n\n") + ELEVATED_NOTE}}));
    // The drive is connected, yet the note takes the place of both the final message and the
    // opening of the drive. The progress text is still cleared, leaving the bar with its two
    // leading blanks.
    EXPECT_TRUE(shell.opened().empty());
    EXPECT_EQ(bar(), "  ");
}

TEST_F(FolderCards, AFailedSaveIsSaidAndTheRestRuns) {
    // The settings file's folder is a file: every save fails.
    write_file_atomic(utf8_of(dir / "blocker"), "x");
    // A path that goes through a plain file fails for any user, root included, which taking away
    // permissions would not ensure.
    app().gui = std::make_shared<GuiSettings>(utf8_of(dir / "blocker" / "окно.json"));
    ConnectDialog::connect(app(), server(), folder(), "1234-5678", "Z", true);
    settle();
    ASSERT_FALSE(dialogs.shown.empty());
    // A search from the end limited to position 0 is a test for the beginning of the text; the
    // reason that follows depends on the system and is not compared.
    EXPECT_EQ(dialogs.shown[0].text.rfind("Настройки окна не сохранены: ", 0), 0u) << dialogs.shown[0].text;
    // A failed save is reported but does not undo the connection, so the message and the opening
    // of the drive still follow.
    EXPECT_EQ(bar(), "  Папка «Фото» подключена как диск Z:");
    EXPECT_EQ(shell.opened(), (std::vector<std::string>{"Z:\\"}));
}

TEST_F(FolderCards, WorkerMountsAndUnmountsWhileTheWindowRenders) {
    std::atomic<bool> finished = false;
    std::atomic<int> rounds = 0;  // mounted and unmounted again
    std::thread worker([&] {
        for (int i = 0; i < 30; ++i) {
            // A round that throws is not counted and the next one goes on. An exception leaving
            // the thread's function would end the whole test program.
            try {
                mount(*app().gui, to_json(server()), to_json(folder()), "1234-5678", "Z", true);
                unmount(*app().gui, "Z", false);
                ++rounds;
            } catch (const std::exception&) {
            }
        }
        // Set after the loop whatever the rounds did, otherwise the window's loop would never end.
        finished = true;
    });
    // The window draws for as long as the worker runs, and at least 30 times.
    for (int i = 0; i < 30 || !finished; ++i) {
        RemoteFolderCard card(list, app(), server(), folder());
        // The entry is a copy, so it stays valid if the worker removes the drive before the card
        // is drawn. Either outcome of the search is right here, because it depends on timing.
        const auto m = find_mount(app(), server(), "Фото");
        if (m) {
            MountCard drive(list, app(), *m, _mount_state(*m));
        }
        // Saves while the worker is changing the same settings. The file is then read back and
        // must parse as whole JSON each time, which a half-written one would not.
        save_gui_settings(*app().gui);
        EXPECT_NO_THROW(json_parse(read_file(utf8_of(dir / "окно.json"))));
        for (const std::string& child : tk().call({"winfo", "children", list}).items())
            tk().call({"destroy", child});
    }
    worker.join();
    // Without this the test would pass even if each round had thrown and nothing had changed while
    // the window drew.
    EXPECT_GT(rounds, 0) << "the drive never came and went while the window drew";
}

// For a person to look at: build/screenshots/folder_cards.png, the four drive states and the
// remote folder card connected and not.
TEST_F(FolderCards, ScreenshotOfTheCards) {
    tk().call({"wm", "geometry", ".", "900x900+0+0"});
    // Packed ahead of the notebook, so the frame gets its share of the window first.
    tk().call({"pack", list, "-fill", "both", "-expand", 1, "-before", probe().nb()});
    tk().call({list, "configure", "-background", BG});
    add_mount(entry("Z"));
    // Keeps the four card objects alive until the picture is taken; a local one would end with
    // each pass of the loop.
    std::vector<std::unique_ptr<MountCard>> drives_shown;
    for (const char* st : {"connected", "unavailable", "none", "taken"}) {
        drives_shown.push_back(std::make_unique<MountCard>(list, app(), mount_entry("Z"), st));
        tk().call({"pack", drives_shown.back()->path(), "-fill", "x", "-pady", 5, "-padx", 14});
    }
    RemoteFolderCard connected(list, app(), server(), folder());
    RemoteFolderEntry other = folder(false);
    // A different name from the one recorded under Z:, so this card shows a folder that is not
    // connected beside the one that is.
    other.name = "Документы";
    other.rights = "read";
    RemoteFolderCard offered(list, app(), server(), other);
    for (const std::string& card : {connected.path(), offered.path()})
        tk().call({"pack", card, "-fill", "x", "-pady", 4, "-padx", 14});
    // Lets Tk lay out and draw the widgets first; the picture would otherwise miss what was just
    // packed. Only a non-empty file is checked, the look is left to the reader.
    tk().update();
    const std::string png = test::save_screenshot("folder_cards");
    EXPECT_GT(std::filesystem::file_size(png), 0u);
}

}  // namespace
}  // namespace kestrelink::gui

#else
// On Windows this line stands in place of the tests above, none of which is compiled there,
// because they rely on drives kept in a state file.
KL_LINUX_ONLY_FILE(GuiFolderCards, "the drives seam as Linux emulates it")
#endif
