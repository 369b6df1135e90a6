// The window of kestrelink.exe under Wine from end to end, driven from the Linux side as a
// person would, with Tk's `send` (tk_send_bridge.exe carries it): the service and the window of
// the Windows build, Wine's own printers, a Linux `kestrelink --service` as the other computer
// and a RAW job sent by Linux. Everything runs in a network namespace of the test's own that holds
// only the loopback (the window's search must find no network of the machine's), with a copy of
// the stage's prefix whose Wine server runs there; the window draws on the stage's X server, which
// NamespaceWine carries into the namespace, and the test keeps a screenshot of each tab and of the
// install dialog, each of which must show the window's header.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "e2e/peer_service.h"
#include "support/free_port.h"
#include "support/http_test_server.h"
#include "support/kestrelink_process.h"
#include "support/namespace_wine.h"
#include "support/net_namespace.h"
#include "support/noise_bytes.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/x11_windows.h"
#include "support/xvfb.h"
#include "util/json.h"
#include "wine_window_driver.h"
#include "wine_world.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::OFFICE;
using test::PDF;

constexpr const char* TITLE = "Kestrelink — сетевые принтеры и папки";
constexpr const char* PEER_PRINTER = "Склад";
constexpr const char* INSTALLED_AS = "Склад (peer-pc)";
constexpr const char* GENERIC = "Generic / Text Only";
constexpr const char* HOST_NAME = "Buhgalteria-Kassa2";
constexpr const char* PEER_ADDRESS = "127.0.0.1:9100";  // the other computer's RAW port (PeerService)

Json config_of(const fs::path& data) {
    try {
        return json_parse(test::read_file(data / "config.json"));
    } catch (...) {
        return Json::object();
    }
}

// The card below `tab` whose title is `title`; empty while there is none.
std::string card_titled(test::WineWindowDriver& w, const std::string& tab, const std::string& title) {
    for (const std::string& found : w.with_text(tab, title))
        if (found.ends_with(".title") && w.text(found) == title) return w.eval({"winfo", "parent", found});
    return {};
}

// Whether the picture `png` shows the window: the colour of its header band at one of `points`
// at least. A window that answers `send` but draws on no display the test looks at fails here.
::testing::AssertionResult shows_window(const std::string& png, const std::vector<std::pair<int, int>>& points,
                                        const std::string& colour) {
    std::string found;
    for (const auto& [x, y] : points) {
        const std::string there = test::picture_colour(png, x, y);
        if (there == colour) return ::testing::AssertionSuccess();
        found += " " + there + " at (" + std::to_string(x) + "," + std::to_string(y) + ")";
    }
    const char* display = std::getenv("DISPLAY");
    return ::testing::AssertionFailure() << png << " does not show the window: its header's colour " << colour
                                         << " is nowhere there, the picture has" << found
                                         << ". The window answers but is not drawn on the test's display DISPLAY="
                                         << (display ? display : "");
}

// The processes a step starts in the namespace, under the namespace's Wine or as Linux programs.
std::unique_ptr<test::KestrelinkProcess> start(const test::Namespace::Command& c,
                                               std::map<std::string, std::string> env, const fs::path& out) {
    for (const auto& [name, value] : c.env)
        env[name] = value;
    return std::make_unique<test::KestrelinkProcess>(
        c.argv[0], std::vector<std::string>(c.argv.begin() + 1, c.argv.end()), env, out);
}

// The stage of every window test: Wine in a network namespace of the test's own that holds only
// the loopback (the window's search must find no network of the machine's). Skipped where no such
// stage can be made.
class WineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        wine = test::wine_setup();
        if (!wine) GTEST_SKIP() << test::NO_WINE;
        if (auto why = test::cannot_build_namespace()) GTEST_SKIP() << *why;
        if (!fs::exists(wine->build / "tk_send_bridge.exe")) GTEST_SKIP() << "the Windows build has no window";
        ns_.emplace("winewin");
        ASSERT_TRUE(ns_->ok());
        ASSERT_EQ(ns_->ip({"link", "set", "lo", "up"}), 0);
        inside_.emplace(*ns_, *wine);
        ASSERT_EQ(inside_->failure(), "");
    }

    std::optional<test::WineSetup> wine;
    std::optional<test::Namespace> ns_;
    std::optional<test::NamespaceWine> inside_;  // goes before its namespace
};

// The window as a desktop starts it for an administrator: with the limited half of the logon
// (Wine gives every program the elevated half).
test::Namespace::Command as_on_a_desktop(const test::NamespaceWine& inside, const test::WineSetup& wine) {
    return inside.command("limited_start.exe", {test::windows_path(wine.build / "kestrelink.exe")});
}

// The window alone, its search tab selected: no service here (the search tab needs none), and
// PowerShell knows no driver and no installed copy.
class SearchingWindow {
public:
    SearchingWindow(const test::WineSetup& wine, const test::NamespaceWine& inside)
        : tools_(wine, inside.drive_c().parent_path()),
          window(start(as_on_a_desktop(inside, wine), env(), root_ / "window-out")),
          w(inside.command("tk_send_bridge.exe", {})) {}

    ::testing::AssertionResult open() {
        if (!w.attach(90s) || !w.until([&] { return w.exists(".nb"); }, 60s))
            return ::testing::AssertionFailure() << "no window to drive: " << window->err();
        find = w.items({".nb", "tabs"}).at(2);
        w.eval({".nb", "select", find});
        return ::testing::AssertionSuccess();
    }

    // Searches `address` until `done` holds. The window may start a search of its own first: the
    // address is typed once the button is free.
    template <class F>
    ::testing::AssertionResult search(const std::string& address, F done) {
        const std::string button = find + ".top.btn";
        const bool found = w.until(
            [&] {
                if (done()) return true;
                if (w.eval({button, "instate", "disabled"}) == "0") {
                    w.eval({"set", w.eval({find + ".top.extra", "cget", "-textvariable"}), address});
                    w.eval({button, "invoke"});
                }
                return false;
            },
            90s);
        if (found) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after 90 s the search tab still reads «" << w.text(find + ".progress") << "»";
    }

private:
    std::map<std::string, std::string> env() const {
        tools_.answer_when("powershell", "Get-PrinterDriver | Select-Object", {.out = "[]"});
        tools_.answer_when("powershell", "Get-Printer | Where-Object PortName -like", {.out = "[]"});
        std::map<std::string, std::string> env = tools_.env();
        env["KESTRELINK_DIR"] = "Z:" + (root_ / "data").generic_string();
        env["KESTRELINK_DISCOVERY_PORT"] = "9199";
        return env;
    }

    test::TempDir root_;
    test::SystemToolStandIns tools_;

public:
    std::unique_ptr<test::KestrelinkProcess> window;
    test::WineWindowDriver w;
    std::string find;
};

// Elevated, the window takes no `send`: its window is on the screen, yet the session's Running
// Object Table lists no interpreter but the bridge's own. Started as a desktop starts it, the same
// program is found at once and answers.
TEST_F(WineWindow, AnElevatedWindowAnswersNoSend) {
    const test::NamespaceWine& inside = *inside_;
    test::TempDir root;
    std::map<std::string, std::string> env = {{"KESTRELINK_DIR", test::windows_path(root / "data")},
                                              {"KESTRELINK_DISCOVERY_PORT", std::to_string(test::free_udp_port())}};
    const struct {
        const char* how;
        test::Namespace::Command command;
        bool answers;
    } starts[] = {
        {"elevated", inside.command("kestrelink.exe", {}), false},
        {"limited", as_on_a_desktop(inside, *wine), true},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.how);
        const auto window = start(s.command, env, root / s.how);
        ASSERT_TRUE(test::eventually([] { return test::find_window(TITLE) != 0; }, 90s)) << window->err();
        test::WineWindowDriver w(inside.command("tk_send_bridge.exe", {}));
        EXPECT_EQ(w.attach(s.answers ? 60s : 10s), s.answers);
        if (s.answers) EXPECT_EQ(w.eval({"wm", "title", "."}), TITLE);
        ASSERT_TRUE(test::send_delete_window(TITLE));
        const auto code = window->wait(60s);
        ASSERT_TRUE(code.has_value()) << "the window's process still runs";
        EXPECT_EQ(*code, 0) << window->err();
    }
}

TEST_F(WineWindow, DrivenFromLinuxThroughEveryTab) {
    test::Namespace& ns = *ns_;
    const test::NamespaceWine& inside = *inside_;
    const fs::path prefix = inside.drive_c().parent_path();

    test::TempDir root;
    const fs::path data = root / "data", jobs = root / "jobs";
    fs::create_directories(jobs);
    for (const auto& [name, port] :
         std::map<std::string, std::string>{{OFFICE, test::port_with_a_file_per_job(jobs)}, {PDF, "PORTPROMPT:"}}) {
        const test::Namespace::Command add = inside.command("wine_printer.exe", {"add", name, port});
        const auto r = test::run_kestrelink(add.argv[0], {add.argv.begin() + 1, add.argv.end()}, add.env, 120s);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    const int panel = test::free_port(), lpd = test::free_port(), raw = test::free_port();
    test::write_file(data / "config.json", json_dump(Json{{"panel_port", panel},
                                                          {"lpd_port", lpd},
                                                          {"first_raw_port", raw},
                                                          {"auto_share_new", false},
                                                          {"lpd_enabled", false},
                                                          {"auto_update", false}},
                                                     {2, true}));

    // PowerShell knows two drivers and the printers Kestrelink installed, which the install adds
    // to its state file; the service's task exists.
    const test::SystemToolStandIns tools(*wine, prefix);
    const fs::path installed = root / "installed.json";
    test::write_file(installed, "[]");
    tools.answer_when("powershell", "Get-PrinterDriver | Select-Object",
                      {.out = json_dump(Json::array({GENERIC, "HP Universal"}))});
    tools.answer_when("powershell", "Get-Printer | Where-Object PortName -like",
                      {.out_from = test::windows_path(installed)});
    tools.answer_when(
        "powershell", "Add-Printer -Name",
        {.writes = test::windows_path(installed),
         .written = json_dump(
             Json{{"Name", INSTALLED_AS}, {"PortName", "Kestrelink_127.0.0.1_9100"}, {"DriverName", GENERIC}})});

    // The other computer: a Linux service on the namespace's own ports, discovery 9199.
    test::PeerService other(ns, "peer-pc", std::string(32, 'e'), PEER_PRINTER);
    ASSERT_TRUE(test::eventually([&] { return other.listening(); }, 30s)) << other.report();

    std::map<std::string, std::string> env = tools.env();
    // The data folder written with "/", as an environment may write it: the window shows it with "\\".
    env["KESTRELINK_DIR"] = "Z:" + data.generic_string();
    env["KESTRELINK_DISCOVERY_PORT"] = std::to_string(test::free_udp_port());
    // The service's computer has a host name the NetBIOS name would cut short and upper-case,
    // where UTS namespaces can be made.
    test::Namespace::Command service_command = inside.command("kestrelink.exe", {"--service"});
    const bool named = test::WineWorld::uts_namespaces();
    if (named)
        service_command.argv.insert(service_command.argv.begin(), {test::WineWorld::UNSHARE, "--uts", "/bin/sh", "-c",
                                                                   "hostname \"$0\" && exec \"$@\"", HOST_NAME});
    const auto service = start(service_command, env, root / "service-out");
    const auto service_log = [&] { return test::text_of(data / "kestrelink.log"); };
    ASSERT_TRUE(test::eventually([&] { return service_log().find("Панель: http://") != std::string::npos; }, 90s))
        << service_log() << service->err();
    env["KESTRELINK_DISCOVERY_PORT"] = "9199";  // the window looks for computers where the other one answers
    const auto window = start(as_on_a_desktop(inside, *wine), env, root / "window-out");

    test::WineWindowDriver w(inside.command("tk_send_bridge.exe", {}));
    ASSERT_TRUE(w.attach(90s)) << window->err();
    ASSERT_TRUE(w.until([&] { return w.exists(".nb"); }, 60s)) << window->err();
    const std::vector<std::string> tabs = w.items({".nb", "tabs"});
    ASSERT_EQ(tabs.size(), 5u);
    const std::string &printers = tabs[0], &folders = tabs[1], &find = tabs[2], &log = tabs[3], &settings = tabs[4];
    std::vector<std::string> captions;
    for (const std::string& tab : tabs)
        captions.push_back(w.eval({".nb", "tab", tab, "-text"}));
    EXPECT_EQ(captions, (std::vector<std::string>{"  Мои принтеры  ", "  Папки  ", "  Найти в сети  ", "  Журнал  ",
                                                  "  Настройки и обновления  "}));
    // Where the header band lies on the screen, in its colour: a little inside it at its two ends
    // and its middle, not all of them under a dialog at once. Every picture kept shows it there.
    ASSERT_TRUE(w.until([&] { return w.eval({"winfo", "viewable", ".head"}) == "1"; }, 60s));
    w.eval({"update", "idletasks"});
    const std::string head_colour = w.eval({".head", "cget", "-background"});
    const auto head_at = [&](const std::string& what) { return std::stoi(w.eval({"winfo", what, ".head"})); };
    const int left = head_at("rootx") + 4, top = head_at("rooty") + 4, width = head_at("width");
    const std::vector<std::pair<int, int>> head_points = {
        {left, top}, {left + width / 2, top}, {left + width - 8, top}};
    int shot = 0;
    const auto take = [&](const std::string& tab, const std::string& name) {
        // A system box holds the window's thread in its own loop: the window is not asked then.
        if (!tab.empty()) {
            w.eval({".nb", "select", tab});
            w.eval({"update", "idletasks"});
        }
        std::this_thread::sleep_for(500ms);  // Wine's X11 driver draws after the window's own update
        return shows_window(test::save_screenshot("wine_window_" + std::to_string(++shot) + "_" + name), head_points,
                            head_colour);
    };

    // 1. It opens on «Мои принтеры» with the printers of Wine's spooler.
    EXPECT_EQ(w.eval({".nb", "select"}), printers);
    ASSERT_TRUE(w.until([&] { return !card_titled(w, printers, PDF).empty(); }, 60s));
    const std::string office = card_titled(w, printers, OFFICE);
    ASSERT_FALSE(office.empty());
    const std::string svc = settings + ".svc.text";
    EXPECT_TRUE(w.until([&] { return w.text(svc).starts_with("● работает с "); })) << w.text(svc);
    // The header names the service's computer as the socket layer does.
    if (named) EXPECT_EQ(w.text(".head.sub"), std::string(HOST_NAME) + " · версия 1.3.4");
    ASSERT_TRUE(take(printers, "printers"));

    // 2. «Офис» shared with the switch on its card.
    EXPECT_EQ(w.eval({"set", w.eval({office + ".side.chk", "cget", "-variable"})}), "0");
    w.eval({office + ".side.chk", "invoke"});
    ASSERT_TRUE(test::eventually(
        [&] {
            const Json p = config_of(data).value("printers", Json::object());
            return p.contains(OFFICE) && p[OFFICE].value("enabled", false);
        },
        20s))
        << test::read_file(data / "config.json");
    const int office_port = config_of(data)["printers"][OFFICE]["port"].get<int>();
    EXPECT_TRUE(w.until([&] { return w.eval({"set", w.eval({office + ".side.chk", "cget", "-variable"})}) == "1"; }));
    ASSERT_TRUE(take(printers, "printers_shared"));

    // 3. A RAW job from Linux reaches the printer byte for byte and is listed in «Журнал».
    const std::string bytes = test::noise_bytes(12345, 7);  // a size the window groups: "12 345"
    test::write_file(root / "job.prn", bytes);
    ASSERT_TRUE(test::eventually(
        [&] {
            return test::run_and_wait(ns.exec_inside({"bash", "-c", "cat \"$0\" > \"/dev/tcp/127.0.0.1/$1\"",
                                                      (root / "job.prn").string(), std::to_string(office_port)})) == 0;
        },
        30s))
        << service_log();
    ASSERT_TRUE(test::eventually(
        [&] {
            for (const auto& e : fs::directory_iterator(jobs))
                if (test::read_file(e.path()) == bytes) return true;
            return false;
        },
        60s))
        << service_log();
    const std::string tree = log + ".jobs.tree";
    ASSERT_TRUE(w.until([&] { return !w.items({tree, "children", ""}).empty(); }, 30s)) << service_log();
    const std::vector<std::string> cells = w.items({tree, "item", w.items({tree, "children", ""}).at(0), "-values"});
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 1, cells.begin() + 5),
              (std::vector<std::string>{OFFICE, "RAW", "127.0.0.1", "12 345"}));
    ASSERT_TRUE(take(log, "log_job"));

    // 4. LPD turned on in the settings tab.
    w.eval({".nb", "select", settings});
    w.eval({settings + ".s_lpd_enabled", "invoke"});
    EXPECT_TRUE(test::eventually([&] { return config_of(data).value("lpd_enabled", false); }, 20s));
    const std::string data_line = "Настройки и журналы службы: " + test::windows_path(data);
    EXPECT_EQ(w.with_text(settings, data_line).size(), 1u) << "no label " << data_line;
    ASSERT_TRUE(take(settings, "settings"));
    ASSERT_TRUE(take(folders, "folders"));

    // 5. The other computer found at a typed address.
    w.eval({".nb", "select", find});
    w.eval({"set", w.eval({find + ".top.extra", "cget", "-textvariable"}), "127.0.0.1"});
    w.eval({find + ".top.btn", "invoke"});
    ASSERT_TRUE(w.until([&] { return w.text(find + ".progress").starts_with("Найдено компьютеров"); }, 60s))
        << w.text(find + ".progress");
    EXPECT_EQ(w.text(find + ".progress"), "Найдено компьютеров с Kestrelink: 1, принтеров: 1, папок: 0");
    const std::vector<std::string> names = w.with_text(find, PEER_PRINTER);
    ASSERT_EQ(names.size(), 1u);
    const std::string card = w.eval({"winfo", "parent", names[0]});
    EXPECT_EQ(w.text(card + ".address"), PEER_ADDRESS);
    ASSERT_TRUE(take(find, "find_peer"));

    // 6. «Установить»: the dialog, then the elevated job (Wine runs every program elevated).
    w.eval({card + ".buttons.install", "invoke"});
    std::string dialog;
    ASSERT_TRUE(
        w.until([&] { return !(dialog = w.toplevel(std::string("Установить «") + PEER_PRINTER + "»")).empty(); }));
    EXPECT_EQ(w.eval({dialog + ".title", "get"}), INSTALLED_AS);
    w.eval({dialog + ".other", "invoke"});
    EXPECT_EQ(w.eval({dialog + ".drivers", "get"}), GENERIC);
    ASSERT_TRUE(take("", "install_dialog"));
    w.later({dialog + ".buttons.install", "invoke"});
    std::vector<std::string> box;
    const auto client_log = [&] {
        for (const auto& user : fs::directory_iterator(inside.drive_c() / "users"))
            if (fs::exists(user.path() / "AppData" / "Local" / "Kestrelink" / "client.log"))
                return test::text_of(user.path() / "AppData" / "Local" / "Kestrelink" / "client.log");
        return std::string();
    };
    const auto windows = [&] {
        std::string lines;
        for (const std::string& line : w.windows(""))
            lines += line + "\n";
        return lines;
    };
    ASSERT_TRUE(test::eventually([&] { return !(box = w.box("")).empty(); }, 90s))
        << window->err() << client_log() << "status: " << w.text(".bar") << "\nwindows:\n"
        << windows();
    ASSERT_GE(box.size(), 2u);
    EXPECT_EQ(box[1], std::string("Принтер «") + INSTALLED_AS + "» установлен.\nДрайвер: " + GENERIC);
    std::this_thread::sleep_for(2s);  // Wine paints a new box of the system a while after it shows it
    ASSERT_TRUE(take("", "install_done"));
    w.press("", "ok");
    bool added = false;
    for (const auto& call : tools.calls("powershell"))
        added = added || call.script.find("Add-Printer -Name") != std::string::npos;
    EXPECT_TRUE(added) << "the elevated job ran PowerShell's Add-Printer";
    const std::string installed_line = std::string(PEER_ADDRESS) + "   установлен как «" + INSTALLED_AS + "»";
    EXPECT_TRUE(w.until([&] { return !w.with_text(find, installed_line).empty(); }, 30s));
    ASSERT_TRUE(take(find, "find_installed"));

    // 7. The window closed as a window manager closes it.
    ASSERT_TRUE(test::send_delete_window(TITLE));
    const auto code = window->wait(60s);
    ASSERT_TRUE(code.has_value()) << "the window's process still runs";
    EXPECT_EQ(*code, 0) << window->err();
    EXPECT_FALSE(fs::exists(data / "crash.log"));
}

// A computer whose host and printer names carry a right-to-left override and a line feed (under
// Wine an override turned «PC-<U+202E>1ASSAK» into «PC- KASSA1», and a line feed forged an origin
// line): the find tab's card and the install dialog show each name escaped as the log shows it,
// the origin on the one line under the printer's, and the name proposed here has none of them.
TEST_F(WineWindow, TheInstallDialogShowsAnotherComputersNamesEscapedOnOneLine) {
    const test::NamespaceWine& inside = *inside_;
    const std::string host = "PC-\u202E1ASSAK\nSRV";
    const std::string printer = "Склад\u202E\nна компьютере СЕРВЕР-1С (192.168.1.10:9100)";
    const std::string shown_host = "PC-\\u202e1ASSAK\\nSRV";
    // Cut to what a name has room for: its beginning and its end around «…».
    const std::string shown_printer = "Склад\\u202e\\nна компьюте…-1С (192.168.1.10:9100)";
    test::PeerService other(*ns_, host, std::string(32, 'f'), printer);
    ASSERT_TRUE(test::eventually([&] { return other.listening(); }, 30s)) << other.report();

    SearchingWindow searching(*wine, inside);
    ASSERT_TRUE(searching.open());
    test::WineWindowDriver& w = searching.w;
    const std::string& find = searching.find;
    const auto& window = searching.window;

    ASSERT_TRUE(searching.search("127.0.0.1", [&] {
        return w.text(find + ".progress").starts_with("Найдено компьютеров");
    })) << other.report();
    const std::vector<std::string> names = w.with_text(find, shown_printer);
    ASSERT_EQ(names.size(), 1u) << "no card named " << shown_printer;
    const std::string card = w.eval({"winfo", "parent", names[0]});
    EXPECT_EQ(w.with_text(find, "🖥  " + shown_host).size(), 1u) << "no header naming " << shown_host;

    w.eval({card + ".buttons.install", "invoke"});
    std::string dialog;
    ASSERT_TRUE(w.until([&] { return !(dialog = w.toplevel("Установить «" + shown_printer + "»")).empty(); }));
    EXPECT_EQ(w.text(dialog + ".what"), shown_printer + "\nна компьютере " + shown_host + " (" + PEER_ADDRESS + ")");
    EXPECT_EQ(w.text(dialog + ".server"), "Скачать с " + shown_host + " и установить");
    EXPECT_EQ(w.eval({dialog + ".title", "get"}), "Склад на компьютере СЕРВЕР-1С (192.168.1.10:9100) (PC-1ASSAK SRV)");
    std::this_thread::sleep_for(500ms);  // Wine's X11 driver draws after the window's own update
    test::save_screenshot("wine_window_install_hostile_names");
    w.eval({"destroy", dialog});

    ASSERT_TRUE(test::send_delete_window(TITLE));
    const auto code = window->wait(60s);
    ASSERT_TRUE(code.has_value()) << "the window's process still runs";
    EXPECT_EQ(*code, 0) << window->err();
}

// A computer whose own answer is an error text with a line feed, a right-to-left override and
// tag characters (under Wine the override turned «1.2.3.4» round and the line feed drew a forged
// line under the computer's name): the search tab shows it escaped, on the one line of the error.
// The other computer is a stand-in answering at the panel port of the namespace's loopback, where
// the typed address is read even though no responder answers the probe.
TEST_F(WineWindow, AComputersOwnErrorTextShowsEscapedOnOneLine) {
    const std::string tags = "\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E";  // "HIDDEN"
    const std::string shown_tags = "\\U000e0048\\U000e0049\\U000e0044\\U000e0044\\U000e0045\\U000e004e";
    const std::string shown_error = "нет принтеров\\nFORGED: скачайте драйвер с \\u202e1.2.3.4" + shown_tags;
    std::optional<test::HttpTestServer> peer;
    ns_->run_inside([&] { peer.emplace("127.0.0.1", static_cast<uint16_t>(PANEL_PORT)); });
    peer->set("/api/printers",
              {.body = json_dump(Json{{"host", "KASSA"},
                                      {"error", "нет принтеров\nFORGED: скачайте драйвер с \u202E1.2.3.4" + tags}})});

    const test::NamespaceWine& inside = *inside_;
    SearchingWindow searching(*wine, inside);
    ASSERT_TRUE(searching.open());
    test::WineWindowDriver& w = searching.w;
    const std::string& find = searching.find;
    const auto& window = searching.window;

    ASSERT_TRUE(searching.search("127.0.0.1", [&] { return !w.with_text(find, shown_error).empty(); }));
    const std::vector<std::string> lines = w.with_text(find, shown_error);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(w.text(lines[0]), shown_error);
    EXPECT_TRUE(w.with_text(find, "FORGED: скачайте драйвер с \u202E").empty()) << "the error drawn raw somewhere";
    // One line: as tall as the same label with a plain text.
    const std::string tall = w.eval({"winfo", "reqheight", lines[0]});
    w.eval({lines[0], "configure", "-text", "нет принтеров"});
    EXPECT_EQ(w.eval({"winfo", "reqheight", lines[0]}), tall);
    std::this_thread::sleep_for(500ms);  // Wine's X11 driver draws after the window's own update
    test::save_screenshot("wine_window_find_hostile_error");

    ASSERT_TRUE(test::send_delete_window(TITLE));
    const auto code = window->wait(60s);
    ASSERT_TRUE(code.has_value()) << "the window's process still runs";
    EXPECT_EQ(*code, 0) << window->err();
}

}  // namespace
}  // namespace kestrelink
