// What the find tab, its cards and the install dialog show and send, worked out without a
// window.
#include "gui/find_view.h"

#include <gtest/gtest.h>

#include "client/printers.h"
#include "gui/scan_records.h"

namespace kestrelink::gui {
namespace {

using test::as_printer;
using test::as_server;
using test::folder;
using test::printer;
using test::scan_record;
using test::scan_result;
using test::server;
using test::silent_panel;
using test::target;

// These tests check the pure functions behind the find tab: scan answers and printer records are
// built as JSON, turned into typed entries, and the resulting strings, counts or job specs are
// compared exactly. A scan goes through found_computers, whose result feeds both the summary line
// and the choice of cards to draw. A single printer goes through the key, driver choice and spec
// functions that prepare an install or a removal. Most tests are tables of cases, and no state
// passes from one test to another.
const std::string NOBODY =
    "Ничего не найдено. Проверьте, что на компьютере с принтером или папкой стоит Kestrelink, и впишите его адрес "
    "(VPN) в поле выше.";

std::string silent(const std::string& where) {
    return "По адресу " + where +
           " Kestrelink не ответил. Обычно это значит, что до того компьютера отсюда нет связи: он в другой сети или "
           "в другом месте.\nЧерез интернет нужен общий VPN на обоих компьютерах (Radmin VPN, WireGuard и т. п.) — "
           "тогда впишите его адрес в VPN. Ещё проверьте, что там работает служба Kestrelink.";
}

TEST(FindView, ThePlanLineNamesEachNetworkWithItsSourceAndTheNotesBelow) {
    struct Case {
        const char* what;
        Json targets, notes;
        std::string line;
    };
    // Targets are joined with "; " and each shows its source in brackets, with ", VPN" added when
    // the target is flagged as one. Each note then takes a line of its own. The prefix keeps its
    // trailing blank even when there are no targets, so a lone note gives the prefix, a line feed
    // and the note.
    const Case cases[] = {
        {"a network and a VPN", Json::array({target("192.168.1.0/24", "Ethernet"), target("10.8.0.0/24", "wg0", true)}),
         Json::array(), "Искал в: 192.168.1.0/24 (Ethernet); 10.8.0.0/24 (wg0, VPN)"},
        {"with notes", Json::array({target("10.0.0.5/32", "указано вручную")}),
         Json::array({"Сеть 10.0.0.0/8 велика: взяты первые 8192 адреса", "Имя «kassa» не найдено"}),
         "Искал в: 10.0.0.5/32 (указано вручную)\nСеть 10.0.0.0/8 велика: взяты первые 8192 адреса\nИмя «kassa» не "
         "найдено"},
        {"no targets, a note", Json::array(), Json::array({"Нет сетей"}), "Искал в: \nНет сетей"},
        {"no targets, no notes", Json::array(), Json::array(), "Искал в: "},
    };
    for (const Case& c : cases) {
        // The cases share one set of expectations, so the trace is what tells which row failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plan_line(scan_record(Json::array(), c.targets, c.notes).plan), c.line);
    }
    // A default plan that never went through JSON must read the same as one parsed from empty
    // arrays.
    EXPECT_EQ(plan_line(ScanPlan{}), "Искал в: ");
}

TEST(FindView, TheSummaryCountsWhatWasFoundOrSaysWhyNothingWas) {
    const Json lan = target("192.168.1.0/24", "Ethernet");
    struct Case {
        const char* what;
        Json result;
        std::string summary;
    };
    const Case cases[] = {
        {"three computers",
         scan_result(Json::array({server("A", "10.0.0.1", {printer("a", 9100), printer("b", 9101)}, {folder("f")}),
                                  server("B", "10.0.0.2"), server("C", "10.0.0.3", {printer("c", 9100)})}),
                     {lan}),
         "Найдено компьютеров с Kestrelink: 3, принтеров: 3, папок: 1"},
        {"a silent panel and absent lists count as nothing",
         scan_result(Json::array({silent_panel("KASSA", "10.0.0.9"), Json{{"ip", "10.0.0.4"}}}),
                     {target("10.0.0.9/32", "указано вручную")}),
         "Найдено компьютеров с Kestrelink: 2, принтеров: 0, папок: 0"},
        {"one address by hand, bare", scan_result(Json::array(), {lan, target("10.0.0.5/32", "указано вручную")}),
         silent("10.0.0.5")},
        {"a network by hand keeps its prefix",
         scan_result(Json::array(), {target("10.8.0.0/24", "указано вручную", true)}), silent("10.8.0.0/24")},
        {"several, in plan order",
         scan_result(Json::array(),
                     {target("10.0.0.5/32", "указано вручную"), lan, target("10.8.0.0/24", "указано вручную"),
                      target("10.0.0.7/32", "указано вручную")}),
         silent("10.0.0.5, 10.8.0.0/24, 10.0.0.7")},
        {"only networks of this computer", scan_result(Json::array(), {lan}), NOBODY},
        {"another source is no hand", scan_result(Json::array(), {target("10.0.0.5/32", "указано вручную ")}), NOBODY},
        {"an empty plan", scan_result(Json::array()), NOBODY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScanResult result = c.result.get<ScanResult>();
        // The counts come from the computers as found_computers returns them, not from the raw
        // JSON. That is why an entry holding nothing but an address still counts as one computer
        // with no printers and no folders.
        EXPECT_EQ(scan_summary(found_computers(result), result.plan), c.summary);
    }
}

TEST(FindView, AComputersHeaderFallsBackToItsAddressAndAnUnknownVersion) {
    struct Case {
        Json server;
        std::string title, line, host;
    };
    // A missing host falls back to the address in both the title and the host, and a missing
    // version becomes "?". The last row uses Tcl command and variable syntax as names: they must
    // come out character for character, since these strings end up in Tk widgets.
    const Case cases[] = {
        {server("KASSA-1", "10.0.0.5"), "🖥  KASSA-1", "   10.0.0.5 · Kestrelink 1.4.2", "KASSA-1"},
        {server(std::nullopt, "10.0.0.5", {}, {}, std::nullopt), "🖥  10.0.0.5", "   10.0.0.5 · Kestrelink ?",
         "10.0.0.5"},
        {silent_panel("KASSA-1", "10.0.0.5"), "🖥  KASSA-1", "   10.0.0.5 · Kestrelink ?", "KASSA-1"},
        {server("[exec touch F]", "10.0.0.5", {}, {}, "$env(HOME)"), "🖥  [exec touch F]",
         "   10.0.0.5 · Kestrelink $env(HOME)", "[exec touch F]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ServerEntry s = as_server(c.server);
        EXPECT_EQ(server_title(s), c.title);
        EXPECT_EQ(server_line(s), c.line);
        EXPECT_EQ(server_host(s), c.host);
    }
    // The header's sign is U+1F5A5 followed by two blanks.
    EXPECT_EQ(server_title(as_server(server("A", "10.0.0.1"))).substr(0, 6), "\xF0\x9F\x96\xA5  ");
}

// n printers (ports from 9100) and m folders.
Json lists(const std::string& ip, size_t n, size_t m = 0) {
    Json printers = Json::array(), folders = Json::array();
    for (size_t i = 0; i < n; ++i)
        printers.push_back(printer("p" + std::to_string(i), 9100 + static_cast<long long>(i)));
    for (size_t i = 0; i < m; ++i)
        folders.push_back(folder("f" + std::to_string(i)));
    return server("PC", ip, printers, folders);
}

TEST(FindView, TheListDrawsABoundedPartAndCountsWhatItLeavesOut) {
    struct Case {
        const char* what;
        Json servers;
        std::vector<std::pair<size_t, size_t>> drawn;  // printers, folders per computer drawn
        std::string line;
    };
    // Two lists for the outer limits: five computers with 50 printers each, 250 cards in all, and
    // 102 computers to go past the hundredth.
    Json two_hundred = Json::array(), many = Json::array();
    for (int i = 0; i < 5; ++i)
        two_hundred.push_back(lists("10.0.0." + std::to_string(i + 1), 50));
    // Index 101 is the last of the 102 computers and the only one with lists. Being past the
    // hundredth it is not drawn, so its 2 printers and 1 folder show that cards of undrawn
    // computers are counted as left out too.
    for (int i = 0; i < 102; ++i)
        many.push_back(i == 101 ? lists("10.0.1.1", 2, 1) : silent_panel("S", "10.0.0." + std::to_string(i + 1)));
    // Count and value: one hundred pairs of zeros, one for each computer drawn without cards.
    std::vector<std::pair<size_t, size_t>> hundred_silent(100, {0, 0});
    // Three limits meet here: 50 cards for one computer, 200 cards in all and 100 computers.
    // Printers take their places first, so 40 printers and 20 folders give 40 and 10, leaving out
    // 10 folders. Of five computers with 50 printers, four use up the 200, and the fifth is still
    // drawn with no cards, so 50 printers but 0 computers are left out. When nothing is left out
    // the line is empty.
    const Case cases[] = {
        {"a short list", Json::array({lists("10.0.0.1", 3, 2), lists("10.0.0.2", 0)}), {{3, 2}, {0, 0}}, ""},
        {"three thousand printers",
         Json::array({lists("10.0.0.1", 3000), lists("10.0.0.2", 1, 1)}),
         {{50, 0}, {1, 1}},
         "Показана часть списка. Не показано принтеров: 2950, папок: 0, компьютеров: 0"},
        {"printers first, folders in what is left",
         Json::array({lists("10.0.0.1", 40, 20)}),
         {{40, 10}},
         "Показана часть списка. Не показано принтеров: 0, папок: 10, компьютеров: 0"},
        {"the bound in all",
         two_hundred,
         {{50, 0}, {50, 0}, {50, 0}, {50, 0}, {0, 0}},
         "Показана часть списка. Не показано принтеров: 50, папок: 0, компьютеров: 0"},
        {"computers past the hundredth", many, hundred_silent,
         "Показана часть списка. Не показано принтеров: 2, папок: 1, компьютеров: 2"},
        {"lists that are no lists",
         Json::array({Json{{"ip", "10.0.0.1"}, {"printers", "x"}, {"folders", 3}}}),
         {{0, 0}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ShownPart part = shown_part(found_computers(scan_record(c.servers)));
        std::vector<std::pair<size_t, size_t>> drawn;
        // Only the counts are compared; the cards themselves are taken from the front of each
        // computer's lists by whoever draws them.
        for (const ShownCards& s : part.computers)
            drawn.emplace_back(s.printers, s.folders);
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(left_out_line(part), c.line);
    }
}

TEST(FindView, ACardKeepsItsComputerWithoutTheLists) {
    const std::vector<FoundComputer> found = found_computers(scan_record(Json::array({lists("10.0.0.1", 3, 1)})));
    ASSERT_EQ(found.size(), 1u);
    // The lists are held beside the server entry and not inside it, so a card that copies the
    // entry does not carry thousands of printers along. Comparing the whole object also proves
    // that no empty "printers" or "folders" key stays behind.
    EXPECT_EQ(
        to_json(found[0].server),
        Json({{"host", "PC"}, {"host_id", "id-10.0.0.1"}, {"version", "1.4.2"}, {"ip", "10.0.0.1"}, {"panel", 8100}}));
    EXPECT_EQ(found[0].lists.printers.size(), 3u);
    EXPECT_EQ(found[0].lists.folders.size(), 1u);
    // An element that is not an object is skipped without an error, so one bad entry does not lose
    // the scan.
    EXPECT_TRUE(found_computers(scan_record(Json::array({"x"}))).empty());
}

TEST(FindView, AnInstalledCopyIsKeyedByTheAddressAndPortThePrinterWasFoundAt) {
    const RemotePrinterEntry p = as_printer(printer("Чеки", 9101));
    const ServerEntry kassa = as_server(server("KASSA", "10.0.0.5"));
    EXPECT_EQ(installed_key(kassa, p), "Kestrelink_10.0.0.5_9101");
    // The same computer reached through its VPN address: another port name, another copy.
    EXPECT_EQ(installed_key(as_server(server("KASSA", "10.8.0.5")), p), "Kestrelink_10.8.0.5_9101");
    EXPECT_EQ(installed_key(kassa, as_printer(printer("Чеки", 9102))), "Kestrelink_10.0.0.5_9102");
    // A port sent as text is not converted. Without a numeric port there is no key, and the caller
    // gets nullopt rather than a key ending in a wrong number.
    EXPECT_EQ(installed_key(kassa, as_printer(printer("Чеки", 0, {{"port", "9101"}}))), std::nullopt);
    EXPECT_EQ(printer_address(kassa, p), "10.0.0.5:9101");
    const InstalledPrinters inst = {{"Kestrelink_10.0.0.5_9101", {.name = "Чеки внизу"}}};
    // The lookup goes by key alone, so a copy that was renamed here is still found and returned
    // under its local name. With no key, as in the last line of this test, the answer is nullopt
    // just as for an unknown one.
    EXPECT_EQ(installed_copy(inst, kassa, p), (InstalledPrinterEntry{.name = "Чеки внизу"}));
    EXPECT_EQ(installed_copy(inst, as_server(server("KASSA", "10.8.0.5")), p), std::nullopt);
    EXPECT_EQ(installed_copy(inst, kassa, as_printer(printer("Чеки", 0, {{"port", "9101"}}))), std::nullopt);
}

TEST(FindView, TheDriverChoicesFollowWhatIsInstalledHereAndWhatTheServerShares) {
    const std::string offered = "HP LaserJet 400";
    struct Case {
        const char* what;
        std::vector<std::string> local;
        bool shared;
        InstallChoices choices;
    };
    // The first choice is the driver of the same name if it is installed here, then the server's
    // package if it is shared, then another driver. Names are compared with case, so "hp laserjet
    // 400" does not count as the offered one. GENERIC is put into the list once even if it is
    // installed, and the list is sorted by bytes: "Zebra" comes before "epson", and Cyrillic
    // follows Latin.
    const Case cases[] = {
        {"nothing known here, shared", {}, true, {false, "server", false, true, {GENERIC}}},
        {"nothing known here", {}, false, {false, "other", false, false, {GENERIC}}},
        {"installed here, shared",
         {"Brother HL", offered},
         true,
         {true, "local", true, true, {"Brother HL", GENERIC, offered}}},
        {"installed here", {offered}, false, {true, "local", true, false, {GENERIC, offered}}},
        {"only in another case, shared",
         {"hp laserjet 400"},
         true,
         {false, "server", false, true, {GENERIC, "hp laserjet 400"}}},
        {"only in another case",
         {"HP LASERJET 400"},
         false,
         {false, "other", false, false, {GENERIC, "HP LASERJET 400"}}},
        {"Generic among them, once, capitals before small letters",
         {"epson", GENERIC, "Zebra", "Атол"},
         false,
         {false, "other", false, false, {GENERIC, "Zebra", "epson", "Атол"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallChoices got =
            install_choices(as_printer(printer("Склад", 9100, {{"driver_shared", c.shared}})), c.local);
        // The fields are compared one by one, so a failure names the choice that differs.
        EXPECT_EQ(got.same, c.choices.same);
        EXPECT_EQ(got.mode, c.choices.mode);
        EXPECT_EQ(got.local_enabled, c.choices.local_enabled);
        EXPECT_EQ(got.server_enabled, c.choices.server_enabled);
        EXPECT_EQ(got.drivers, c.choices.drivers);
    }
    // Only true shares: a truthy value of another type does not.
    EXPECT_FALSE(install_choices(as_printer(printer("Склад", 9100, {{"driver_shared", 1}})), {}).server_enabled);
}

TEST(FindView, TheInstallSpecHoldsItsKeysInOrderWithTheDriverOfTheChosenSource) {
    const ServerEntry full = as_server(server("KASSA-1", "10.0.0.5"));
    const ServerEntry bare = as_server({{"ip", "10.0.0.6"}, {"printers", Json::array()}});
    const RemotePrinterEntry p = as_printer(printer("Чеки", 9101, {{"driver", "POS-80"}}));
    struct Case {
        const char* what;
        ServerEntry server;
        std::string title, mode;
        Json spec;
    };
    // The "local" and "server" modes both carry the printer's own driver, POS-80; only "other"
    // takes the driver passed as the last argument. The title loses blanks, tabs and line feeds at
    // its ends, while "name" stays the printer's own name whatever title was typed.
    const Case cases[] = {
        {"the same driver",
         full,
         "Чеки (KASSA-1)",
         "local",
         {{"ip", "10.0.0.5"},
          {"panel", 8100},
          {"port", 9101},
          {"name", "Чеки"},
          {"host", "KASSA-1"},
          {"title", "Чеки (KASSA-1)"},
          {"driver_mode", "local"},
          {"driver", "POS-80"}}},
        {"the server's package, no host, no panel, a padded title",
         bare,
         "  \tКасса у окна \n",
         "server",
         {{"ip", "10.0.0.6"},
          {"panel", 8100},
          {"port", 9101},
          {"name", "Чеки"},
          {"host", "10.0.0.6"},
          {"title", "Касса у окна"},
          {"driver_mode", "server"},
          {"driver", "POS-80"}}},
        {"another driver",
         as_server({{"ip", "10.0.0.7"}, {"panel", 8123}, {"host", "K"}}),
         "Чеки",
         "other",
         {{"ip", "10.0.0.7"},
          {"panel", 8123},
          {"port", 9101},
          {"name", "Чеки"},
          {"host", "K"},
          {"title", "Чеки"},
          {"driver_mode", "other"},
          {"driver", "Generic / Text Only"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AdminJob spec = install_spec(c.server, p, c.title, c.mode, GENERIC);
        // Compared as dumped text, so the order of the keys counts as well as their values.
        EXPECT_EQ(json_dump(to_json(spec)), json_dump(c.spec));
    }
    // A title of blanks becomes empty and is not replaced by the printer's name here.
    EXPECT_EQ(install_spec(full, p, "   ", "local", GENERIC).title, "");
    // The title to remove is the installed copy's name, which may differ from the name the printer
    // is shared under. The port name is the same string as the installed key, so an install and
    // its removal agree on it.
    EXPECT_EQ(json_dump(to_json(remove_spec(full, p, {.name = "Чеки внизу", .driver = "POS-80"}))),
              R"({"title": "Чеки внизу", "port_name": "Kestrelink_10.0.0.5_9101"})");
    // Characters not kept in a title turn into blanks one for one and are not squeezed: in "Склад,
    // 2!" the comma and its blank make two, and the "!" adds another before the bracket.
    EXPECT_EQ(default_title(full, as_printer(printer("Склад, 2!", 9100))), "Склад  2  (KASSA-1)");
    EXPECT_EQ(default_title(bare, p), "Чеки (10.0.0.6)");
}

TEST(FindView, TheStatusOfAnInstallSaysWhetherTheDriverIsDownloaded) {
    // Only the "server" mode mentions a download; the other two share one text.
    EXPECT_EQ(install_status("Чеки", "server"),
              "«Чеки»: скачиваю драйвер и устанавливаю… (Windows спросит права администратора)");
    for (const char* mode : {"local", "other"})
        EXPECT_EQ(install_status("Чеки", mode), "«Чеки»: устанавливаю… (Windows спросит права администратора)");
    // The title and the driver are read from the job's answer, not from what was asked for.
    EXPECT_EQ(installed_text(Json{{"ok", true}, {"title", "Чеки (KASSA)"}, {"driver", GENERIC}}.get<AdminJobResult>()),
              "Принтер «Чеки (KASSA)» установлен.\nДрайвер: Generic / Text Only");
}

}  // namespace
}  // namespace kestrelink::gui
