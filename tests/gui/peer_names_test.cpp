// Names another computer sent, in every text of the window that shows them: the find tab's
// header, the printer card, the install dialog and its outcome, the folder card and the connect
// dialog, worked out without a window. Each is escaped as the log escapes it and stays on its
// line; the name proposed for the printer here holds none of what was escaped. The same for the
// words another computer sends where they enter the program (an error in its answer, a refusal,
// the elevated run's failure, a drive's share), and for the names in the installed printer's
// comment.
#include <gtest/gtest.h>

#include "client/printers.h"
#include "common/gui_settings.h"
#include "fakes/fake_find_services.h"
#include "folders/mounts.h"
#include "gui/find_services.h"
#include "gui/find_view.h"
#include "gui/mount_card.h"
#include "gui/remote_folder_view.h"
#include "gui/scan_records.h"
#include "support/http_test_server.h"
#include "support/ps_literal.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/text.h"

namespace kestrelink::gui {
namespace {

using test::as_printer;
using test::as_server;
using test::printer;
using test::server;

// A woman at a computer: two signs joined by U+200D, which stays.
const std::string EMOJI = "\U0001F469\u200D\U0001F4BB";

// "ADMIN" followed by tag characters that spell "HIDDEN", which most viewers draw as nothing.
const std::string TAGGED = "ADMIN\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E";

struct Hostile {
    const char* what;
    std::string sent, shown;
};

const Hostile HOSTILE[] = {
    {"a line feed forging an origin", "Касса\nна компьютере СЕРВЕР-1С (192.168.1.10:9100)",
     "Касса\\nна компьютере СЕРВЕР-1С (192.168.1.10:9100)"},
    {"a carriage return", "Касса\r\nX", "Касса\\r\\nX"},
    {"a right-to-left override", "PC-\u202E1ASSAK", "PC-\\u202e1ASSAK"},
    {"a zero-width space", "KAS\u200BSA", "KAS\\u200bSA"},
    {"tag characters", TAGGED, "ADMIN\\U000e0048\\U000e0049\\U000e0044\\U000e0044\\U000e0045\\U000e004e"},
    {"a terminal's escape", "\x1b[2JКасса", "\\x1b[2JКасса"},
    {"ordinary Cyrillic and a joined emoji", "Бухгалтерия №2 " + EMOJI, "Бухгалтерия №2 " + EMOJI},
};

TEST(PeerNames, EveryTextNamingAnotherComputersPrinterShowsItEscapedOnItsLine) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.what);
        const std::string& s = h.shown;
        const ServerEntry computer = as_server(server(h.sent, "10.0.0.5", {}, {}, h.sent));
        const RemotePrinterEntry p = as_printer(printer(h.sent, 9100, {{"driver", h.sent}, {"status", h.sent}}));

        EXPECT_EQ(server_title(computer), "🖥  " + s);
        EXPECT_EQ(server_line(computer), "   10.0.0.5 · Kestrelink " + s);

        const RemoteCardLook card = remote_card_look(computer, p, InstalledPrinterEntry{.name = h.sent});
        EXPECT_EQ(card.name, s);
        EXPECT_EQ(card.driver, s);
        EXPECT_EQ(card.state, "● " + s);
        EXPECT_EQ(card.address, "10.0.0.5:9100   установлен как «" + s + "»");
        EXPECT_EQ(card.copy_name, s);

        const InstallTexts install = install_texts(computer, p);
        EXPECT_EQ(install.title, "Установить «" + s + "»");
        EXPECT_EQ(install.origin, s + "\nна компьютере " + s + " (10.0.0.5:9100)");
        EXPECT_EQ(install.local_choice, "Уже есть здесь: " + s);
        EXPECT_EQ(install.server_choice, "Скачать с " + s + " и установить");
        EXPECT_EQ(install_status(h.sent, "server"),
                  "«" + s + "»: скачиваю драйвер и устанавливаю… (Windows спросит права администратора)");
        EXPECT_EQ(installed_text(AdminJobResult{.title = h.sent, .driver = h.sent}),
                  "Принтер «" + s + "» установлен.\nДрайвер: " + s);

        // The install itself is told the names as they came.
        const AdminJob spec = install_spec(computer, p, "Касса", "local", GENERIC);
        EXPECT_EQ(spec.name, h.sent);
        EXPECT_EQ(spec.host, h.sent);
        EXPECT_EQ(spec.driver, h.sent);
    }
}

TEST(PeerNames, EveryTextNamingAnotherComputersFolderShowsItEscapedOnItsLine) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.what);
        const std::string& s = h.shown;
        const ServerEntry computer = as_server(server(h.sent, "10.0.0.5"));
        const RemoteFolderEntry folder{.name = h.sent, .rights = "read", .need_code = true};

        EXPECT_EQ(remote_folder_name(folder), s);
        EXPECT_EQ(remote_folder_path(computer, folder, std::nullopt), "\\\\10.0.0.5\\" + s);
        EXPECT_EQ(remote_folder_path(computer, folder, "Z"), "\\\\10.0.0.5\\" + s + "   подключена как Z:");

        const ConnectTexts connect = connect_texts(computer, folder);
        EXPECT_EQ(connect.title, "Подключить «" + s + "»");
        EXPECT_EQ(connect.origin, s + "\nна компьютере " + s + " (10.0.0.5)");
        EXPECT_EQ(connect.code_hint, "8 цифр с карточки папки в Kestrelink на " + s);
        EXPECT_EQ(connecting_text(folder, "Z"), "Подключаю «" + s + "» как Z:…");
        EXPECT_EQ(connected_text(folder, "Z"), "Папка «" + s + "» подключена как диск Z:");
        EXPECT_EQ(not_connected_text(folder, "на том компьютере не получилось: " + h.sent),
                  "Папка «" + s + "» не подключилась:\nна том компьютере не получилось: " + s);
    }
}

TEST(PeerNames, TheCardOfADriveConnectedToAnotherComputersFolderShowsItsNamesEscapedOnTheirLines) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.what);
        const std::string& s = h.shown;
        const MountEntry m{.letter = "K",
                           .host = h.sent,
                           .share = h.sent,
                           .unc = "\\\\10.0.0.5\\" + h.sent,
                           .rights = "read",
                           .t = "17.12.2026 10:00"};
        const MountLines lines = mount_lines(m);
        EXPECT_EQ(lines.name, s + "  на " + s);
        EXPECT_EQ(lines.path.substr(0, lines.path.find(" · ")), "\\\\10.0.0.5\\" + s);
        const std::string question = unmount_question(m);
        EXPECT_EQ(question.substr(0, question.find(")?")), "Отключить диск K: (\\\\10.0.0.5\\" + s);
    }
}

// Each text goes in where the program takes it from the other computer, and comes out where a
// box, a line or a Windows record shows it.
class PeerTexts : public ::testing::Test {
protected:
    PeerTexts() {
        env.set("KESTRELINK_DRIVES", utf8_of(tmp / "drives.json"));
        write_file_atomic(utf8_of(tmp / "drives.json"), R"({"local": ["C"], "connections": {}, "credentials": {}})");
        tools.answer("powershell", {});
    }
    // The text of what `fn` threw.
    template <class F>
    static std::string thrown(F&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "nothing thrown";
    }

    test::TempDir tmp;
    test::ScopedEnv env;
    test::StandInTools tools{env, tmp / "bin"};
    test::HttpTestServer peer{"127.0.0.2"};
};

TEST_F(PeerTexts, EveryBoxLineAndRecordShowsThemEscapedOnOneLine) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.what);
        const std::string& s = h.shown;

        // The search tab's line under a computer that answered with an error of its own.
        const Json answered{{"ip", "10.0.0.5"}, {"panel", 8100}, {"host", "PC-1"}, {"error", h.sent}};
        EXPECT_EQ(answered.get<ServerEntry>().error, s);

        // The install's box: the elevated run failed quoting a driver the computer named.
        test::FakeFindServices finder;
        finder.elevation = [&](const std::string&, const AdminJob&) {
            return AdminJobResult{.ok = false, .error = "Драйвер «" + h.sent + "» не найден"};
        };
        EXPECT_EQ(thrown([&] { elevated_ok(finder, "--add-printer", AdminJob{}); }), "Драйвер «" + s + "» не найден");

        // The connect dialog's box: the computer refused in words of its own.
        peer.set("/api/folders/connect", {.status = 403, .body = json_dump(Json{{"ok", false}, {"error", h.sent}})});
        EXPECT_EQ(thrown([&] { _post("127.0.0.2", peer.port(), "/api/folders/connect", Json::object()); }), s);

        // The box of a drive that did not connect again: its share is the name the computer gave.
        GuiSettings gui(utf8_of(tmp / "окно.json"));
        gui.with([&](Json& d) {
            d["mounts"]["K"] =
                Json{{"letter", "K"}, {"ip", "10.0.0.5"}, {"share", h.sent}, {"unc", "\\\\10.0.0.5\\" + h.sent}};
        });
        const std::string refused = thrown([&] { remount(gui, "K"); });
        EXPECT_EQ(refused.substr(0, refused.find(": ")), "\\\\10.0.0.5\\" + s);
        EXPECT_EQ(one_line(refused), refused);

        // The Windows comment of the printer installed here; the printer's name is the one
        // chosen here, its driver and its port's address as they came.
        tools.forget_calls();
        add_printer(AdminJob{.ip = "10.0.0.5",
                             .port = 9101,
                             .name = h.sent,
                             .host = h.sent,
                             .title = "Касса",
                             .driver_mode = "local",
                             .driver = "HP"});
        const std::string script = tools.calls().back().script;
        const size_t at = script.find("-Comment ");
        ASSERT_NE(at, std::string::npos);
        const auto comment = test::read_ps_literal(script, at + 9);
        ASSERT_TRUE(comment);
        EXPECT_EQ(comment->value, "Kestrelink: " + s + " на " + s);
        EXPECT_EQ(comment->end, script.size());
    }
}

TEST(PeerNames, TheNameProposedHereHoldsNoneOfWhatTheLogEscapes) {
    struct Case {
        const char* what;
        Json host;
        std::string name, proposed;
    };
    const Case cases[] = {
        {"a line feed parts the words", "PC-1", "Касса\nСЕРВЕР-1С", "Касса СЕРВЕР-1С (PC-1)"},
        {"CR LF and a tab, once each", "PC-1", "Касса\r\n\t2", "Касса 2 (PC-1)"},
        {"breaks at the ends go", "PC-1", "\nКасса\r\n", "Касса (PC-1)"},
        {"a break beside a blank adds none", "PC-1", "Касса\n 2", "Касса 2 (PC-1)"},
        {"an override in the host", "PC-\u202E1ASSAK", "Чеки", "Чеки (PC-1ASSAK)"},
        {"a zero-width space", "PC-1", "KAS\u200BSA", "KASSA (PC-1)"},
        {"tag characters", "PC-1", TAGGED, "ADMIN (PC-1)"},
        {"a terminal's escape", "PC-1", "\x1b[2JКасса", "[2JКасса (PC-1)"},
        {"ordinary Cyrillic and a joined emoji", "Бухгалтерия", "Принтер №2 " + EMOJI,
         "Принтер №2 " + EMOJI + " (Бухгалтерия)"},
        {"a host of nothing but hidden characters is its address", "\u202E\u200B\n", "Чеки", "Чеки (10.0.0.5)"},
        {"and so is one of blanks and breaks", " \n ", "Чеки", "Чеки (10.0.0.5)"},
        {"a name of nothing but hidden characters is an empty name", "PC-1", "\u202E\n\u200B", " (PC-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json s = server(std::nullopt, "10.0.0.5");
        s["host"] = c.host;
        const std::string proposed = default_title(as_server(s), as_printer(printer(c.name, 9100)));
        EXPECT_EQ(proposed, c.proposed);
        EXPECT_EQ(one_line(proposed), proposed);
    }
}

}  // namespace
}  // namespace kestrelink::gui
