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
#include "gui/shown_text.h"
#include "support/http_test_server.h"
#include "support/ps_literal.h"
#include "support/repeated.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/text.h"

namespace kestrelink::gui {
namespace {

using test::repeated;

// Drive K: of another computer's folder whose computer and share are named `sent`.
MountEntry drive_named(const std::string& sent) {
    return MountEntry{.letter = "K",
                      .host = sent,
                      .share = sent,
                      .unc = "\\\\10.0.0.5\\" + sent,
                      .rights = "read",
                      .t = "17.12.2026 10:00"};
}

using test::as_printer;
using test::as_server;
using test::printer;
using test::server;

// A woman at a computer: two signs joined by U+200D, which stays.
const std::string EMOJI = "\U0001F469\u200D\U0001F4BB";

// "ADMIN" followed by tag characters that spell "HIDDEN", which most viewers draw as nothing.
const std::string TAGGED = "ADMIN\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E";

// A name longer than a view has room for shows cut around «…» (gui/shown_text.h): `cut` where
// a name stands (SHOWN_NAME), `version` beside the computer's address (SHOWN_VERSION), `path` in
// \\10.0.0.5\ and the name (SHOWN_PATH); empty where it shows whole there.
struct Hostile {
    const char* what;
    std::string sent, shown;
    std::string cut{}, version{}, path{};

    const std::string& named() const { return cut.empty() ? shown : cut; }
    std::string beside_address() const { return version.empty() ? named() : version; }
    std::string in_path() const { return path.empty() ? "\\\\10.0.0.5\\" + shown : path; }
};

const Hostile HOSTILE[] = {
    {"a line feed forging an origin", "Касса\nна компьютере СЕРВЕР-1С (192.168.1.10:9100)",
     "Касса\\nна компьютере СЕРВЕР-1С (192.168.1.10:9100)", "Касса\\nна компьютере СЕР…-1С (192.168.1.10:9100)",
     "Касса\\nна ….10:9100)"},
    {"a carriage return", "Касса\r\nX", "Касса\\r\\nX"},
    {"a right-to-left override", "PC-\u202E1ASSAK", "PC-\\u202e1ASSAK"},
    {"a zero-width space", "KAS\u200BSA", "KAS\\u200bSA"},
    {"tag characters", TAGGED, "ADMIN\\U000e0048\\U000e0049\\U000e0044\\U000e0044\\U000e0045\\U000e004e",
     "ADMIN\\U000e0048…\\U000e0045\\U000e004e", "ADMIN…",
     "\\\\10.0.0.5\\ADMIN\\U000e0048…\\U000e0044\\U000e0045\\U000e004e"},
    {"a terminal's escape", "\x1b[2JКасса", "\\x1b[2JКасса"},
    {"ordinary Cyrillic and a joined emoji", "Бухгалтерия №2 " + EMOJI, "Бухгалтерия №2 " + EMOJI},
};

TEST(PeerNames, EveryTextNamingAnotherComputersPrinterShowsItEscapedOnItsLine) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.what);
        const std::string& s = h.named();
        const ServerEntry computer = as_server(server(h.sent, "10.0.0.5", {}, {}, h.sent));
        const RemotePrinterEntry p = as_printer(printer(h.sent, 9100, {{"driver", h.sent}, {"status", h.sent}}));

        EXPECT_EQ(server_title(computer), "🖥  " + s);
        EXPECT_EQ(server_line(computer), "   10.0.0.5 · Kestrelink " + h.beside_address());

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
        const std::string& s = h.named();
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
                  "Папка «" + s + "» не подключилась:\nна том компьютере не получилось: " + h.shown);
    }
}

TEST(PeerNames, TheCardOfADriveConnectedToAnotherComputersFolderShowsItsNamesEscapedOnTheirLines) {
    for (const Hostile& h : HOSTILE) {
        SCOPED_TRACE(h.what);
        const std::string& s = h.named();
        const MountEntry m = drive_named(h.sent);
        const MountLines lines = mount_lines(m);
        EXPECT_EQ(lines.name, s + "  на " + s);
        EXPECT_EQ(lines.path.substr(0, lines.path.find(" · ")), h.in_path());
        const std::string question = unmount_question(m);
        EXPECT_EQ(question.substr(0, question.find(")?")), "Отключить диск K: (" + h.in_path());
    }
}

// Names another computer made thousands of characters long, each as every card, dialog and box
// shows it: its first 24 and last 23 characters as shown around «…».
struct TooLong {
    const char* what;
    std::string sent, shown;
};

const TooLong TOO_LONG[] = {
    {"Latin", std::string(5000, 'W'), std::string(24, 'W') + "…" + std::string(23, 'W')},
    {"Cyrillic", repeated("Ш", 5000), repeated("Ш", 24) + "…" + repeated("Ш", 23)},
    {"line feeds, two characters each as shown", std::string(5000, '\n'),
     repeated("\\n", 12) + "…" + repeated("\\n", 11)},
    {"tag characters, ten each as shown", repeated("\U000E0041", 5000),
     repeated("\\U000e0041", 2) + "…" + repeated("\\U000e0041", 2)},
    {"an origin forged after a long run", std::string(4000, 'x') + "\nна компьютере СЕРВЕР (192.168.1.10:9100)",
     std::string(24, 'x') + "…ВЕР (192.168.1.10:9100)"},
};

TEST(PeerNames, ALongNameIsCutToWhatFitsInEveryTextAndEveryAddressIsShownWhole) {
    for (const TooLong& t : TOO_LONG) {
        SCOPED_TRACE(t.what);
        const std::string& s = t.shown;
        const ServerEntry computer = as_server(server(t.sent, "10.0.0.5", {}, {}, t.sent));
        const RemotePrinterEntry p = as_printer(printer(t.sent, 9100, {{"driver", t.sent}, {"status", t.sent}}));

        EXPECT_EQ(server_title(computer), "🖥  " + s);
        EXPECT_LE(cp_length(server_line(computer)), cp_length("   10.0.0.5 · Kestrelink ") + SHOWN_VERSION);
        EXPECT_TRUE(server_line(computer).starts_with("   10.0.0.5 · Kestrelink "));

        const RemoteCardLook card = remote_card_look(computer, p, InstalledPrinterEntry{.name = t.sent});
        EXPECT_EQ(card.name, s);
        EXPECT_EQ(card.driver, s);
        EXPECT_EQ(card.state, "● " + s);
        EXPECT_EQ(card.address, "10.0.0.5:9100   установлен как «" + s + "»");

        const InstallTexts install = install_texts(computer, p);
        EXPECT_EQ(install.title, "Установить «" + s + "»");
        EXPECT_EQ(install.origin, s + "\nна компьютере " + s + " (10.0.0.5:9100)");
        EXPECT_EQ(install.local_choice, "Уже есть здесь: " + s);
        EXPECT_EQ(install.server_choice, "Скачать с " + s + " и установить");
        EXPECT_EQ(install_status(t.sent, "local"), "«" + s + "»: устанавливаю… (Windows спросит права администратора)");
        EXPECT_EQ(installed_text(AdminJobResult{.title = t.sent, .driver = t.sent}),
                  "Принтер «" + s + "» установлен.\nДрайвер: " + s);
        // The install is told the names whole, and the name proposed here keeps the printer's
        // whole as well: there it can be read to its end.
        const AdminJob spec = install_spec(computer, p, "Касса", "local", GENERIC);
        EXPECT_EQ(spec.name, t.sent);
        EXPECT_EQ(spec.host, t.sent);

        const RemoteFolderEntry folder{.name = t.sent, .rights = "read", .need_code = true};
        EXPECT_EQ(remote_folder_name(folder), s);
        EXPECT_EQ(remote_folder_path(computer, folder, "Z"), "\\\\10.0.0.5\\" + s + "   подключена как Z:");
        const ConnectTexts connect = connect_texts(computer, folder);
        EXPECT_EQ(connect.title, "Подключить «" + s + "»");
        EXPECT_EQ(connect.origin, s + "\nна компьютере " + s + " (10.0.0.5)");
        EXPECT_EQ(connect.code_hint, "8 цифр с карточки папки в Kestrelink на " + s);
        EXPECT_EQ(connected_text(folder, "Z"), "Папка «" + s + "» подключена как диск Z:");
        EXPECT_TRUE(not_connected_text(folder, "отказ").starts_with("Папка «" + s + "» не подключилась:"));

        const MountEntry m = drive_named(t.sent);
        const MountLines lines = mount_lines(m);
        EXPECT_EQ(lines.name, s + "  на " + s);
        // The path keeps its beginning, the computer's address, whole.
        const std::string path = lines.path.substr(0, lines.path.find(" · "));
        EXPECT_TRUE(path.starts_with("\\\\10.0.0.5\\")) << path;
        EXPECT_LE(cp_length(path), SHOWN_PATH);
        const std::string question = unmount_question(m);
        EXPECT_TRUE(question.starts_with("Отключить диск K: (\\\\10.0.0.5\\")) << question;
        EXPECT_LE(cp_length(question.substr(0, question.find(")?"))), cp_length("Отключить диск K: (") + SHOWN_PATH);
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
        {"a heart keeps its emoji selector", "PC-1", "Касса \u2764\uFE0F", "Касса \u2764\uFE0F (PC-1)"},
        {"a second selector, or one after a hidden character, goes", "PC-1", "A\uFE0F\uFE0FB\u200B\uFE0E",
         "A\uFE0FB (PC-1)"},
        {"variation selectors spelling a hidden word go", "PC-1", "VS-ADMIN\U000E0138\U000E0139", "VS-ADMIN (PC-1)"},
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
