// The tab «Найти в сети»: scans through the window's queue, the result list, the installed
// copies, and texts from other computers that stay texts.
#include "gui/find_tab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "client/printers.h"
#include "gui/app.h"
#include "gui/app_fixture.h"
#include "gui/find_view.h"
#include "gui/look.h"
#include "gui/scan_records.h"
#include "gui/scrollable.h"
#include "gui/shown_text.h"
#include "net/scan_fetch.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/repeated.h"
#include "util/text.h"

namespace kestrelink::gui {
namespace {

using test::folder;
using test::printer;
using test::scan_record;
using test::scan_result;
using test::server;
using test::silent_panel;
using test::target;

class FindTabTest : public test::AppTest {
protected:
    FindTab& tab() { return probe().find_tab(); }
    std::string get(const std::string& widget, const char* option) {
        return tk().call({widget, "cget", option}).text();
    }
    bool disabled(const std::string& widget) { return tk().call({widget, "instate", "disabled"}).integer() == 1; }
    std::vector<std::string> children(const std::string& widget) {
        return tk().call({"winfo", "children", widget}).items();
    }
    // The dialogs open over the window.
    std::vector<std::string> toplevels() {
        std::vector<std::string> out;
        for (const std::string& w : children("."))
            if (tk().call({"winfo", "class", w}).text() == "Toplevel") out.push_back(w);
        return out;
    }
    // The result list, one line per block: "head <name>|<sub-line>", "line <colour> <text>",
    // "card <name> <address>" or "folder <name>".
    std::vector<std::string> blocks() {
        std::vector<std::string> out;
        for (const std::string& b : children(tab().scroll->inner)) {
            if (tk().call({"winfo", "exists", b + ".host"}).integer())
                out.push_back("head " + get(b + ".host", "-text") + "|" + get(b + ".ip", "-text"));
            else if (tk().call({"winfo", "exists", b + ".buttons"}).integer())
                out.push_back("card " + get(b + ".name", "-text") + " " + get(b + ".address", "-text"));
            else if (tk().call({"winfo", "class", b}).text() == "Frame")  // a folder card: its name in row 0
                out.push_back("folder " +
                              get(tk().call({"grid", "slaves", b, "-row", 0, "-column", 1}).text(), "-text"));
            else
                out.push_back("line " + get(b, "-foreground") + " " + get(b, "-text"));
        }
        return out;
    }
};

TEST_F(FindTabTest, AScanSavesTheStrippedTargetsBeforeTheButtonIsDisabled) {
    test::write_file(dir / "окно.json", R"({"scan_extra": "10.8.0.0/24", "client_key": "k1"})");
    open_answered();
    EXPECT_EQ(tab().extra.get(), "10.8.0.0/24");
    EXPECT_FALSE(disabled(tab().btn));
    tab().extra.set(" \t10.0.0.5  192.168.5.10-40 \n");
    tk().call({tab().btn, "invoke"});
    EXPECT_EQ(json_parse(test::read_file(dir / "окно.json")),
              (Json{{"scan_extra", "10.0.0.5  192.168.5.10-40"}, {"client_key", "k1"}}));
    EXPECT_TRUE(disabled(tab().btn));
    EXPECT_EQ(get(tab().progress, "-text"), "Ищу…");
    EXPECT_EQ(workers.started(), ran + 2);  // the scan and the local drivers
    workers.run(ran);
    EXPECT_EQ(finder->scans(), std::vector<std::string>{"10.0.0.5  192.168.5.10-40"});
    EXPECT_EQ(finder->installed_calls(), 1);
    pump();
    EXPECT_FALSE(disabled(tab().btn));
}

TEST_F(FindTabTest, ASaveThatFailsIsShownAndNoScanStarts) {
    open_answered();
    // A folder where the file should be: the rename onto it fails.
    std::filesystem::create_directory(dir / "окно.json");
    tab().extra.set(" 10.0.0.5 ");
    tab().scan();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::error);
    EXPECT_NE(dialogs.shown[0].text.find("окно.json"), std::string::npos) << dialogs.shown[0].text;
    EXPECT_FALSE(disabled(tab().btn));
    EXPECT_EQ(get(tab().progress, "-text"), "");
    EXPECT_EQ(workers.started(), ran);
    // The text is in the record: the next save that succeeds writes it.
    EXPECT_EQ(app().gui->copy().at("scan_extra"), "10.0.0.5");
}

TEST_F(FindTabTest, ProgressTextsArriveInTheirOrderBeforeTheResult) {
    open_answered();
    finder->progress = {"Опрашиваю 254 адресов…", "Отозвались: 1. Читаю списки принтеров…"};
    finder->result = scan_record(Json::array({server("KASSA", "10.0.0.5", {printer("Чеки", 9101)})}));
    finder->installed_map = installed_printers({{"Kestrelink_10.0.0.5_9101", {{"name", "Чеки"}, {"driver", "POS"}}}});
    tab().scan();
    workers.run(ran);
    // Nothing touched the window from the worker: all of it waits in the queue.
    EXPECT_EQ(get(tab().progress, "-text"), "Ищу…");
    std::vector<std::string> seen;
    while (const auto step = app().q->take()) {
        step();
        seen.push_back(get(tab().progress, "-text"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Опрашиваю 254 адресов…", "Отозвались: 1. Читаю списки принтеров…",
                                              "Найдено компьютеров с Kestrelink: 1, принтеров: 1, папок: 0"}));
    EXPECT_EQ(tk().call({tab().progress, "cget", "-wraplength"}).integer(), 900);
    EXPECT_EQ(get(tab().progress, "-justify"), "left");
    EXPECT_FALSE(disabled(tab().btn));
    EXPECT_EQ(*tab().result, finder->result);
    EXPECT_EQ(tab().inst, finder->installed_map);
    EXPECT_EQ(blocks(), (std::vector<std::string>{"head 🖥  KASSA|   10.0.0.5 · Kestrelink 1.4.2",
                                                  "card Чеки 10.0.0.5:9101   установлен как «Чеки»"}));
}

TEST_F(FindTabTest, AFailedScanKeepsTheLastResultAndShowsTheErrorUnwrapped) {
    open_answered();
    finder->scan_error = "не открыл сокет: [Errno 98] Address already in use";
    const std::string failed = "Поиск не удался: не открыл сокет: [Errno 98] Address already in use";
    tab().scan();
    settle();
    EXPECT_EQ(get(tab().progress, "-text"), failed);
    EXPECT_EQ(tk().call({tab().progress, "cget", "-wraplength"}).integer(), 0);
    EXPECT_FALSE(tab().result.has_value());
    EXPECT_FALSE(disabled(tab().btn));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(bar(), "  ");

    finder->scan_error.reset();
    finder->result = scan_record(Json::array({server("KASSA", "10.0.0.5", {printer("Чеки", 9101)})}));
    tab().scan();
    settle();
    const auto shown = children(tab().scroll->inner);
    const std::string plan = get(tab().plan, "-text");
    finder->scan_error = "нет сети";
    finder->result = scan_record(Json::array());
    tab().scan();
    settle();
    EXPECT_EQ(get(tab().progress, "-text"), "Поиск не удался: нет сети");
    EXPECT_EQ(tk().call({tab().progress, "cget", "-wraplength"}).integer(), 900);
    EXPECT_EQ(children(tab().scroll->inner), shown);
    EXPECT_EQ(get(tab().plan, "-text"), plan);
    EXPECT_EQ(tab().result->servers.size(), 1u);
}

TEST_F(FindTabTest, LocalDriversAreAskedOnlyWhileTheWindowKnowsNone) {
    open_answered();
    struct Step {
        std::vector<std::string> answer;
        int asked;  // in all, after the scan
        std::vector<std::string> known;
    };
    const Step steps[] = {
        {{}, 1, {}},
        {{}, 2, {}},
        {{"Brother HL", GENERIC}, 3, {"Brother HL", GENERIC}},
        {{"Zebra"}, 3, {"Brother HL", GENERIC}},
    };
    for (const Step& s : steps) {
        finder->drivers = s.answer;
        tab().scan();
        settle();
        EXPECT_EQ(finder->driver_calls(), s.asked);
        EXPECT_EQ(app().local_drivers, s.known);
    }
    EXPECT_EQ(finder->scans().size(), 4u);
}

TEST_F(FindTabTest, TheResultListShowsEveryComputerWithItsBlocks) {
    open_answered();
    const std::string red = RED, muted = MUTED;
    struct Case {
        const char* what;
        Json result;
        std::string plan, summary;
        std::vector<std::string> blocks;
    };
    const Case cases[] = {
        {"three computers",
         scan_result(
             Json::array({server("A", "10.0.0.1", {printer("a1", 9100), printer("a2", 9101)}, {folder("Обмен")}),
                          server("B", "10.0.0.2"), server("C", "10.8.0.3", {printer("c1", 9100)})}),
             {target("10.0.0.0/24", "Ethernet"), target("10.8.0.0/24", "wg0", true)},
             {"Сеть велика: взяты первые 8192 адреса"}),
         "Искал в: 10.0.0.0/24 (Ethernet); 10.8.0.0/24 (wg0, VPN)\nСеть велика: взяты первые 8192 адреса",
         "Найдено компьютеров с Kestrelink: 3, принтеров: 3, папок: 1",
         {"head 🖥  A|   10.0.0.1 · Kestrelink 1.4.2", "card a1 10.0.0.1:9100", "card a2 10.0.0.1:9101",
          "folder Обмен", "head 🖥  B|   10.0.0.2 · Kestrelink 1.4.2",
          "line " + muted + " сетевых принтеров и папок на нём не включено",
          "head 🖥  C|   10.8.0.3 · Kestrelink 1.4.2", "card c1 10.8.0.3:9100"}},
        {"a panel that did not answer",
         scan_result(Json::array({silent_panel("KASSA", "10.0.0.9")}), {target("10.0.0.9/32", "указано вручную")}),
         "Искал в: 10.0.0.9/32 (указано вручную)",
         "Найдено компьютеров с Kestrelink: 1, принтеров: 0, папок: 0",
         {"head 🖥  KASSA|   10.0.0.9 · Kestrelink ?", "line " + red + " отозвался, но панель недоступна"}},
        {"no host, no version, no lists",
         scan_result(Json::array({Json{{"ip", "10.0.0.4"}, {"panel", 8100}}}), {}),
         "Искал в: ",
         "Найдено компьютеров с Kestrelink: 1, принтеров: 0, папок: 0",
         {"head 🖥  10.0.0.4|   10.0.0.4 · Kestrelink ?",
          "line " + muted + " сетевых принтеров и папок на нём не включено"}},
        {"nobody",
         scan_result(Json::array(), {target("10.0.0.5/32", "указано вручную")}),
         "Искал в: 10.0.0.5/32 (указано вручную)",
         "По адресу 10.0.0.5 Kestrelink не ответил. Обычно это значит, что до того компьютера отсюда нет связи: он в "
         "другой сети или в другом месте.\nЧерез интернет нужен общий VPN на обоих компьютерах (Radmin VPN, WireGuard "
         "и т. п.) — тогда впишите его адрес в VPN. Ещё проверьте, что там работает служба Kestrelink.",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tab().result = c.result.get<ScanResult>();
        tab().render();
        EXPECT_EQ(get(tab().plan, "-text"), c.plan);
        EXPECT_EQ(get(tab().progress, "-text"), c.summary);
        EXPECT_EQ(blocks(), c.blocks);
    }
}

// A computer with three thousand printers: the list shows its first cards, a few each turn of
// the window's timer, and says how many it left out; a render meanwhile starts over, and the
// turns of the one before draw nothing more.
TEST_F(FindTabTest, ALongListIsDrawnInPartAFewCardsATurn) {
    open_answered();
    const std::string muted = MUTED;
    Json many = Json::array();
    for (int i = 0; i < 3000; ++i)
        many.push_back(printer("P" + std::to_string(i), 9100 + i));
    tab().result =
        scan_record(Json::array({server("MANY", "10.0.0.1", many), server("B", "10.0.0.2", {printer("b1", 9100)})}));
    tab().render();
    std::vector<std::string> shown = blocks();
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(shown[0],
              "line " + muted + " Показана часть списка. Не показано принтеров: 2950, папок: 0, компьютеров: 0");
    EXPECT_EQ(shown[1], "head 🖥  MANY|   10.0.0.1 · Kestrelink 1.4.2");
    EXPECT_EQ(shown[11], "card P9 10.0.0.1:9109");
    EXPECT_EQ(get(tab().progress, "-text"), "Найдено компьютеров с Kestrelink: 2, принтеров: 3001, папок: 0");

    tab().render();
    // One turn of the clock: the line, the head and two turns of cards. A turn left over from
    // the render before would draw ten more cards into this one.
    timers.advance(1);
    EXPECT_EQ(blocks().size(), 22u);
    pump();
    shown = blocks();
    ASSERT_EQ(shown.size(), 2u + MAX_CARDS_PER_COMPUTER + 2u);
    EXPECT_EQ(shown[51], "card P49 10.0.0.1:9149");
    EXPECT_EQ(shown[52], "head 🖥  B|   10.0.0.2 · Kestrelink 1.4.2");
    EXPECT_EQ(shown[53], "card b1 10.0.0.2:9100");
    pump();
    EXPECT_EQ(blocks().size(), shown.size());
}

TEST_F(FindTabTest, RenderWithoutAResultOnlyEmptiesTheList) {
    open_answered();
    tab().result = scan_record(Json::array({server("A", "10.0.0.1", {printer("a1", 9100)})}));
    tab().render();
    tk().call({tab().plan, "configure", "-text", "план"});
    tk().call({tab().progress, "configure", "-text", "идёт поиск"});
    tab().result.reset();
    tab().render();
    EXPECT_TRUE(children(tab().scroll->inner).empty());
    EXPECT_EQ(get(tab().plan, "-text"), "план");
    EXPECT_EQ(get(tab().progress, "-text"), "идёт поиск");
}

TEST_F(FindTabTest, AnInstalledCopyIsFoundByAddressAndPortUnderAnyName) {
    open_answered();
    finder->result = scan_record(Json::array({
        server("KASSA", "10.0.0.5", {printer("Чеки", 9101), printer("Этикетки", 9102)}),
        server("KASSA", "10.8.0.5", {printer("Чеки", 9101)}),  // the same computer through its VPN
    }));
    finder->installed_map =
        installed_printers({{"Kestrelink_10.0.0.5_9101", {{"name", "Касса внизу"}, {"driver", "POS-80"}}},
                            {"Kestrelink_10.0.0.6_9102", {{"name", "Этикетки"}, {"driver", "Zebra"}}}});
    tab().scan();
    settle();
    EXPECT_EQ(blocks(), (std::vector<std::string>{
                            "head 🖥  KASSA|   10.0.0.5 · Kestrelink 1.4.2",
                            "card Чеки 10.0.0.5:9101   установлен как «Касса внизу»",
                            "card Этикетки 10.0.0.5:9102",
                            "head 🖥  KASSA|   10.8.0.5 · Kestrelink 1.4.2",
                            "card Чеки 10.8.0.5:9101",
                        }));
    // A removal elsewhere: refresh_installed re-reads and draws again from the same result.
    finder->installed_map = {};
    tab().refresh_installed();
    settle();
    EXPECT_EQ(blocks()[1], "card Чеки 10.0.0.5:9101");
    EXPECT_EQ(finder->scans().size(), 1u);
}

TEST_F(FindTabTest, WhatATabStartedEndsInThatTabAndNowhereOnceItIsGone) {
    open_answered();
    finder->progress = {"Опрашиваю 254 адресов…"};
    Json many = Json::array();
    for (int i = 0; i < 40; ++i)
        many.push_back(printer("P" + std::to_string(i), 9100 + i));
    finder->result = scan_record(Json::array({server("MANY", "10.0.0.1", many)}));
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept);
        auto own = std::make_unique<FindTab>(probe().nb(), app());
        own->scan();
        own->refresh_installed();
        run_work();
        if (!kept) own.reset();
        pump();                // the progress, the scan's end with its first turn, the installed printers
        timers.advance(1000);  // the turns left
        // The window's own tab saw none of it.
        EXPECT_FALSE(tab().result.has_value());
        EXPECT_EQ(get(tab().progress, "-text"), "");
        EXPECT_TRUE(children(tab().scroll->inner).empty());
        if (!kept) continue;
        ASSERT_TRUE(own->result.has_value());
        EXPECT_EQ(*own->result, finder->result);
        EXPECT_EQ(children(own->scroll->inner).size(), 41u);  // the head and every card
        EXPECT_EQ(get(own->progress, "-text"), "Найдено компьютеров с Kestrelink: 1, принтеров: 40, папок: 0");
    }
}

TEST_F(FindTabTest, NamesFromOtherComputersStayTexts) {
    const auto marker = dir / "F";
    // With forward slashes: the install dialog makes a printer's name of it, which has blanks in
    // place of backslashes.
    const std::string code = "[exec touch " + marker.generic_string() + "]";
    // As a card or a dialog shows it: a folder's path can be longer than the room for a name.
    const std::string shown_code = shown_text(code, SHOWN_NAME);
    const std::string names[] = {code, "$env(HOME)", "🖥"};
    open_answered();
    Json servers = Json::array();
    for (size_t i = 0; i < 3; ++i) {
        const std::string& host = names[i];
        const std::string& name = names[(i + 1) % 3];
        const std::string& driver = names[(i + 2) % 3];
        servers.push_back(server(host, "10.0.0." + std::to_string(i + 1),
                                 {printer(name, 9100, {{"driver", driver}, {"status", name}})}, {folder(driver)},
                                 driver));
    }
    finder->result = scan_record(servers);
    finder->installed_map = installed_printers({{"Kestrelink_10.0.0.1_9100", {{"name", code}, {"driver", code}}}});
    finder->drivers = {names[0], names[1], names[2]};
    tab().scan();
    settle();
    EXPECT_EQ(blocks(), (std::vector<std::string>{
                            "head 🖥  " + shown_code + "|   10.0.0.1 · Kestrelink 🖥",
                            "card $env(HOME) 10.0.0.1:9100   установлен как «" + shown_code + "»",
                            "folder 🖥",
                            "head 🖥  $env(HOME)|   10.0.0.2 · Kestrelink " + shown_text(code, SHOWN_VERSION),
                            "card 🖥 10.0.0.2:9100",
                            "folder " + shown_code,
                            "head 🖥  🖥|   10.0.0.3 · Kestrelink $env(HOME)",
                            "card " + shown_code + " 10.0.0.3:9100",
                            "folder $env(HOME)",
                        }));
    const std::string card = children(tab().scroll->inner)[1];
    EXPECT_EQ(get(card + ".driver", "-text"), "🖥");
    EXPECT_EQ(get(card + ".status", "-text"), "● $env(HOME)");
    // Every button of every card, the install dialog of each printer and its list included.
    for (const std::string& b : children(tab().scroll->inner))
        if (tk().call({"winfo", "exists", b + ".buttons.copy"}).integer()) {
            tk().call({b + ".buttons.copy", "invoke"});
            if (tk().call({"winfo", "exists", b + ".buttons.test"}).integer())
                tk().call({b + ".buttons.test", "invoke"});
            if (tk().call({"winfo", "exists", b + ".buttons.install"}).integer()) {
                tk().call({b + ".buttons.install", "invoke"});
                tk().update();
            }
        }
    EXPECT_EQ(finder->test_pages(), std::vector<std::string>{code});
    EXPECT_EQ(tk().call({"clipboard", "get"}).text(), "10.0.0.3:9100");
    const std::vector<std::string> dialogs_open = toplevels();
    ASSERT_EQ(dialogs_open.size(), 1u);
    const std::string& dlg = dialogs_open[0];
    EXPECT_EQ(tk().call({"wm", "title", dlg}).text(), "Установить «" + shown_code + "»");
    EXPECT_EQ(get(dlg + ".what", "-text"), shown_code + "\nна компьютере 🖥 (10.0.0.3:9100)");
    EXPECT_EQ(get(dlg + ".local", "-text"), "Уже есть здесь: $env(HOME)");
    EXPECT_EQ(get(dlg + ".server", "-text"), "Скачать с 🖥 и установить");
    EXPECT_EQ(tk().call({dlg + ".title", "get"}).text(), code + " (🖥)");
    EXPECT_EQ(tk().call({dlg + ".drivers", "cget", "-values"}).items(),
              (std::vector<std::string>{"$env(HOME)", GENERIC, code, "🖥"}));
    tk().update();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A scanned computer names itself and its printer with a line feed that forges an origin, a
// right-to-left override and tag characters: the header, the card and the install dialog show
// each name escaped as the log shows it, on one line; the name proposed here holds none of it.
TEST_F(FindTabTest, AnotherComputersNamesShowEscapedOnOneLine) {
    const std::string tags = "\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E";  // "HIDDEN"
    const std::string host = "PC-\u202E1ASSAK";
    const std::string name = "Чеки\nна компьютере СЕРВЕР-1С (192.168.1.10:9100)\u202EADMIN" + tags;
    const std::string shown_host = "PC-\\u202e1ASSAK";
    // Cut to what a name has room for, its beginning and its end around «…», no escape cut in two.
    const std::string shown_name = "Чеки\\nна компьютере СЕРВ…\\U000e0045\\U000e004e";
    open_answered();
    finder->result = scan_record(Json::array(
        {server(host, "10.0.0.5", {printer(name, 9100, {{"driver", "POS\r\n80" + tags}, {"driver_shared", true}})},
                {folder("Обмен\n\u202E" + tags)})}));
    tab().scan();
    settle();
    EXPECT_EQ(blocks(), (std::vector<std::string>{
                            "head 🖥  " + shown_host + "|   10.0.0.5 · Kestrelink 1.4.2",
                            "card " + shown_name + " 10.0.0.5:9100",
                            "folder Обмен\\n\\u202e\\U000e0048…\\U000e0045\\U000e004e",
                        }));
    const std::string card = children(tab().scroll->inner)[1];
    EXPECT_EQ(get(card + ".driver", "-text"), "POS\\r\\n80\\U000e0048…\\U000e0045\\U000e004e");
    // Each label is one line: as tall as the same label with a plain name.
    const int tall = tk().call({"winfo", "reqheight", card + ".name"}).integer();
    tk().call({card + ".name", "configure", "-text", "Чеки"});
    EXPECT_EQ(tk().call({"winfo", "reqheight", card + ".name"}).integer(), tall);

    tk().call({card + ".buttons.install", "invoke"});
    tk().update();
    const std::vector<std::string> dialogs_open = toplevels();
    ASSERT_EQ(dialogs_open.size(), 1u);
    const std::string& dlg = dialogs_open[0];
    EXPECT_EQ(tk().call({"wm", "title", dlg}).text(), "Установить «" + shown_name + "»");
    // Two lines: the printer, then where it is; no third that a name could forge.
    EXPECT_EQ(get(dlg + ".what", "-text"), shown_name + "\nна компьютере " + shown_host + " (10.0.0.5:9100)");
    EXPECT_EQ(get(dlg + ".local", "-text"), "Уже есть здесь: POS\\r\\n80\\U000e0048…\\U000e0045\\U000e004e");
    EXPECT_EQ(get(dlg + ".server", "-text"), "Скачать с " + shown_host + " и установить");
    EXPECT_EQ(tk().call({dlg + ".title", "get"}).text(),
              "Чеки на компьютере СЕРВЕР-1С (192.168.1.10:9100)ADMIN (PC-1ASSAK)");
}

// A computer names itself and its printer with 5,000 characters each: its header shows the
// address it answered from whole, right after the cut name and within the list (a long host
// squeezed the address to a pixel), the card keeps the printer's address in view, and the
// install dialog opens within the screen; the window lives.
TEST_F(FindTabTest, AComputerOfAVeryLongNameKeepsItsAddressInViewAndItsInstallDialogOnTheScreen) {
    const std::string host = test::repeated("Ш", 5000);
    const std::string name(5000, 'W');
    open_answered();
    tk().call({"wm", "geometry", ".", "1000x700+0+0"});
    tk().call({probe().nb(), "select", tab().path()});
    finder->result =
        scan_record(Json::array({server(host, "10.0.0.5", {printer(name, 9100, {{"driver_shared", true}})})}));
    tab().scan();
    settle();
    tk().update();
    const auto at = [&](const char* what, const std::string& w) { return tk().call({"winfo", what, w}).integer(); };
    const std::string list = tab().scroll->canvas;
    const long long list_end = at("rootx", list) + at("width", list);
    const std::vector<std::string> drawn = children(tab().scroll->inner);
    ASSERT_EQ(drawn.size(), 2u);
    const std::string head = drawn[0], card = drawn[1];
    EXPECT_EQ(get(head + ".ip", "-text"), "   10.0.0.5 · Kestrelink 1.4.2");
    EXPECT_EQ(at("width", head + ".ip"), at("reqwidth", head + ".ip"));
    EXPECT_EQ(at("rootx", head + ".ip"), at("rootx", head + ".host") + at("width", head + ".host"));
    EXPECT_LE(at("rootx", head + ".ip") + at("width", head + ".ip"), list_end);
    EXPECT_EQ(at("viewable", head + ".ip"), 1);
    EXPECT_TRUE(get(head + ".host", "-text").find("…") != std::string::npos);
    EXPECT_EQ(get(card + ".address", "-text"), "10.0.0.5:9100");
    EXPECT_EQ(at("width", card + ".address"), at("reqwidth", card + ".address"));
    EXPECT_LE(at("rootx", card + ".address") + at("width", card + ".address"), list_end);
    EXPECT_LE(at("rootx", card + ".buttons") + at("width", card + ".buttons"), list_end);

    tk().call({card + ".buttons.install", "invoke"});
    tk().update();
    const std::vector<std::string> dialogs_open = toplevels();
    ASSERT_EQ(dialogs_open.size(), 1u);
    const std::string& dlg = dialogs_open[0];
    const long long screen = at("screenwidth", dlg);
    EXPECT_LE(at("width", dlg), screen);
    const std::string install = dlg + ".buttons.install";
    EXPECT_EQ(at("viewable", install), 1);
    EXPECT_LE(at("rootx", install) + at("width", install), std::min(screen, at("rootx", dlg) + at("width", dlg)));
    EXPECT_TRUE(get(dlg + ".what", "-text").ends_with(" (10.0.0.5:9100)"));
    tk().call({dlg + ".buttons.cancel", "invoke"});
}

// A computer whose panel answers an error of thousands of characters: it shows on one line, cut
// to what a line shows, under a header that keeps the address in view.
TEST_F(FindTabTest, AComputersVeryLongErrorShowsCutOnOneLine) {
    const std::string error = test::repeated("Ошибка\n", 1000);
    Json computer = silent_panel(test::repeated("Ш", 5000), "10.0.0.5");
    computer["error"] = error;
    open_answered();
    finder->result = scan_record(Json::array({computer}));
    tab().scan();
    settle();
    const std::vector<std::string> drawn = children(tab().scroll->inner);
    ASSERT_EQ(drawn.size(), 2u);
    const std::string shown = get(drawn[1], "-text");
    EXPECT_EQ(shown, shown_text(error, SHOWN_LINE));
    EXPECT_EQ(cp_length(shown), SHOWN_LINE);
    EXPECT_EQ(get(drawn[0] + ".ip", "-text"), "   10.0.0.5 · Kestrelink ?");
}

// A computer answers its panel read with an error of its own words: a line feed that forges a
// line under its name, a right-to-left override that turns an address round and tag characters.
// Read through the scan's own panel read, the tab shows it escaped on the one red line.
TEST_F(FindTabTest, AComputersOwnErrorTextShowsEscapedOnOneLine) {
    const std::string tags = "\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E";  // "HIDDEN"
    const std::string shown_tags = "\\U000e0048\\U000e0049\\U000e0044\\U000e0044\\U000e0045\\U000e004e";
    test::HttpTestServer peer("127.0.0.2");
    peer.set("/api/printers",
             {.body = json_dump(Json{{"host", "KASSA"},
                                     {"error", "нет принтеров\nFORGED: скачайте драйвер с \u202E1.2.3.4" + tags}})});
    ScanBudget budget;
    const auto entry =
        read_panel(Found{.ip = "127.0.0.2", .record = Json{{"kl", 1}, {"panel", peer.port()}}}, peer.port(), budget);
    ASSERT_TRUE(entry);
    open_answered();
    finder->result = scan_record(Json::array({*entry}));
    tab().scan();
    settle();
    const std::vector<std::string> shown = blocks();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1],
              std::string("line ") + RED + " нет принтеров\\nFORGED: скачайте драйвер с \\u202e1.2.3.4" + shown_tags);
    // One line: as tall as the same label with a plain text.
    const std::string line = children(tab().scroll->inner)[1];
    const int tall = tk().call({"winfo", "reqheight", line}).integer();
    tk().call({line, "configure", "-text", "нет принтеров"});
    EXPECT_EQ(tk().call({"winfo", "reqheight", line}).integer(), tall);
}

// For a person to look at: build/screenshots/find_tab_results.png.
TEST_F(FindTabTest, ScreenshotOfAResultWithThreeComputers) {
    open_answered();
    tk().call({probe().nb(), "select", tab().path()});
    finder->result = scan_record(
        Json::array({
            server("BUHGALTERIA", "192.168.1.20",
                   {printer("HP LaserJet бухгалтерия", 9100),
                    printer("Чеки", 9101, {{"kind", "receipt"}, {"driver", "POS-80"}, {"status", "печатает"}})},
                   {folder("Документы")}),
            silent_panel("KASSA-2", "192.168.1.31"),
            server(std::nullopt, "10.8.0.5", {printer("Этикетки", 9100, {{"kind", "label"}, {"status", "нет бумаги"}})},
                   {}, "1.3.0"),
        }),
        {target("192.168.1.0/24", "Ethernet"), target("10.8.0.0/24", "Radmin VPN", true),
         target("10.8.0.5/32", "указано вручную")},
        {"Маршрут к 172.16.0.0/12 пропущен: сеть больше /16"});
    finder->installed_map =
        installed_printers({{"Kestrelink_192.168.1.20_9101", {{"name", "Чеки (BUHGALTERIA)"}, {"driver", "POS-80"}}}});
    tab().extra.set("10.8.0.5");
    tab().scan();
    settle();
    tk().update();
    const std::string png = test::save_screenshot("find_tab_results");
    EXPECT_GT(std::filesystem::file_size(png), 0u);
}

}  // namespace
}  // namespace kestrelink::gui
