// The window of the real program from end to end, between two computers that are network
// namespaces the test builds (root only, as in CI): "here" (10.77.0.1/24) runs the service and
// the window, "peer" (10.77.0.2/24) a second service sharing one printer; a veth pair joins them
// and nothing leaves them. The test drives the window as a person would, through Tk's `send`,
// and leaves a screenshot of every tab it touches in the build folder.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gui/local_view.h"
#include "gui/look.h"
#include "peer_service.h"
#include "service_world.h"
#include "support/kestrelink_process.h"
#include "support/net_namespace.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/x11_windows.h"
#include "support/xvfb.h"
#include "util/json.h"
#include "util/text.h"
#include "window_driver.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The outer test builds two namespaces, starts the peer's service in one and runs the inside test
// in the other; the inside test starts the service and the window and goes through seven steps.
// The steps share one state and depend on their order: the port opened in step 2 takes the job of
// step 3, and that job's log line is looked up again in step 6, once the service is gone. What the
// window shows is compared with sources outside it: config.json, the service's status reply, open
// ports and log files. The helpers turn Tk widget paths into cards, badges and packed rows.
constexpr const char* TITLE = "Kestrelink — сетевые принтеры и папки";
// The environment variable that hands the peer namespace's name from the outer test to the inner
// one, which needs it to send a job from that side.
constexpr const char* PEER_NS = "KL_WHOLE_WINDOW_PEER";
constexpr const char* HERE_IP = "10.77.0.1";
constexpr const char* PEER_IP = "10.77.0.2";
constexpr const char* HERE_ADAPTER = "kl-here";  // no "tap", "tun" or "vpn": an ordinary adapter
constexpr const char* HOST = "HERE-PC";
constexpr const char* OFFICE = "Офис";
constexpr const char* VIRTUAL = "Microsoft Print to PDF";
constexpr const char* PEER_PRINTER = "Склад";
constexpr const char* INSTALLED_AS = "Склад (peer-pc)";
constexpr const char* GENERIC = "Generic / Text Only";
constexpr int PANEL = 8100;  // the namespace's own ports, as on a computer of its own
constexpr int LPD = 515;

// Needs the right to build namespaces and skips without it; once the namespaces exist, a failure
// to link them fails the test. The window's own checks are in the inside test, whose outcome comes
// back as one bool.
TEST(WholeWindow, TwoComputersInNamespaces) {
    if (auto why = test::cannot_build_namespace()) GTEST_SKIP() << *why;
    test::Namespace here("here"), peer("peer");
    if (!here.ok() || !peer.ok()) GTEST_SKIP() << "ip netns add failed";
    // A new network namespace starts with its loopback down, so until this runs nothing in it can
    // reach 127.0.0.1.
    ASSERT_EQ(here.ip({"link", "set", "lo", "up"}), 0);
    ASSERT_EQ(peer.ip({"link", "set", "lo", "up"}), 0);
    ASSERT_EQ(here.veth_to(peer, HERE_ADAPTER, std::string(HERE_IP) + "/24", "kl-peer", std::string(PEER_IP) + "/24"),
              0);
    {
        // The inner block ends the peer's lifetime before the process check below, so that its
        // service is not counted as one left behind.
        test::PeerService other(peer, "peer-pc", std::string(32, 'e'), PEER_PRINTER);
        // The peer has to listen before the inside test starts: the scan of step 5 runs once and
        // expects to find exactly one computer.
        ASSERT_TRUE(test::eventually([&] { return other.listening(); }, 30s)) << other.report();
        EXPECT_TRUE(here.run_test_inside("WholeWindow.Inside", {{PEER_NS, peer.name()}}));
        other.process().signal(SIGTERM);
        EXPECT_TRUE(other.process().wait(20s).has_value()) << other.report();
    }
    // Nothing that either computer started outlives the test: no window, service or job.
    EXPECT_TRUE(test::wait_until([&] { return here.pids().empty() && peer.pids().empty(); }, 10s))
        << here.pids().size() << " in here, " << peer.pids().size() << " in peer";
}

Json status_of_service() {
    // Asks the service directly, past the window, so the expected texts do not come from the
    // window under test. The reply still carries its HTTP headers; the JSON starts four characters
    // after the start of the blank line "\r\n\r\n".
    const std::string reply = test::http_get(PANEL, "/api/status");
    return json_parse(reply.substr(reply.find("\r\n\r\n") + 4));
}

// A job of every byte value, long enough for the size to be grouped.
std::string job_bytes() {
    // The step 7 has no common factor with 256, so each run of 256 bytes holds every value once:
    // 3, 10, 17 and so on up to 255 at i = 36, then 6 at i = 37. Zero bytes and line ends are
    // among them, so a job handled as text would not come out equal.
    std::string bytes;
    for (int i = 0; i < 12345; ++i)
        bytes += static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

Json config_of(const fs::path& data) {
    // Reads the file anew at each call, so a waiting loop sees what has been saved since its last
    // try.
    return json_parse(test::read_file(data / "config.json"));
}

// The tabs of the notebook, in their order.
struct Tabs {
    std::string printers, folders, find, log, settings;
};

// The printer cards of the printers tab, top to bottom, found by their switch «В сети».
std::vector<std::string> printer_cards(test::WindowDriver& w, const std::string& tab) {
    // The text alone may match other widgets, so the class is checked too. The switch sits at
    // card.side.chk, hence the two steps up to reach the card.
    std::vector<std::string> cards;
    for (const std::string& found : w.with_text(tab, "В сети"))
        if (w.eval({"winfo", "class", found}) == "TCheckbutton")
            cards.push_back(w.eval({"winfo", "parent", w.eval({"winfo", "parent", found})}));
    // Without a card there is no parent to ask for the order; cards[0] below needs at least one.
    if (cards.empty()) return cards;
    std::vector<std::string> in_order;
    // The order on screen comes from the packer, not from the text search. Packed widgets that are
    // not cards are dropped.
    for (const std::string& slave : w.items({"pack", "slaves", w.eval({"winfo", "parent", cards[0]})}))
        if (std::find(cards.begin(), cards.end(), slave) != cards.end()) in_order.push_back(slave);
    return in_order;
}

// The card among `cards` whose title is `title`; empty when none is.
std::string card_titled(test::WindowDriver& w, const std::vector<std::string>& cards, const std::string& title) {
    for (const std::string& card : cards)
        if (w.text(card + ".title") == title) return card;
    return {};
}

// Whether the card's picture carries the shared badge: the blue disc in its top right corner.
bool has_badge(test::WindowDriver& w, const std::string& card) {
    // Tests one point, 16 pixels in from the right and 16 down: on a picture 64 wide that is (48,
    // 16). An empty rectangle given to "find overlapping" yields the items touching that point,
    // and only an oval in the accent colour counts, so other parts of the drawing there do not
    // pass for a badge.
    const std::string icon = card + ".icon";
    const int x = std::stoi(w.eval({icon, "cget", "-width"})) - 16;
    for (const std::string& id :
         w.items({icon, "find", "overlapping", std::to_string(x), "16", std::to_string(x), "16"}))
        if (w.eval({icon, "type", id}) == "oval" && w.eval({icon, "itemcget", id, "-fill"}) == gui::ACCENT) return true;
    return false;
}

// The widgets packed in a tab, top to bottom: a banner, when shown, comes first.
std::vector<std::string> packed_in(test::WindowDriver& w, const std::string& tab) {
    // A widget that exists but is not packed is absent here, so the result tells a shown banner
    // from a hidden one.
    return w.items({"pack", "slaves", tab});
}

// Takes numbered screenshots, and so changes the window: the tab it photographs stays selected,
// and a step that needs another one has to select it. It keeps a reference to the driver, which
// must outlive it.
class Shots {
public:
    explicit Shots(test::WindowDriver& w) : w_(w) {}
    // `tab` selected and drawn, then the screen saved as whole_window_<n>_<name>.
    void take(const std::string& tab, const std::string& name) {
        w_.eval({".nb", "select", tab});
        // Runs the redraws Tk has put off until idle, so that the picture shows the tab just
        // selected and not the one before.
        w_.eval({"update", "idletasks"});
        test::save_screenshot("whole_window_" + std::to_string(++n_) + "_" + name);
    }

private:
    test::WindowDriver& w_;
    int n_ = 0;
};

// Inside "here": the X server, the service, the window, and the steps a person takes.
TEST(WholeWindow, Inside) {
    // In an ordinary run of all tests this one is started outside a namespace too; there it must
    // not touch the computer's real ports and network.
    if (!test::inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    const char* peer_ns = std::getenv(PEER_NS);
    ASSERT_NE(peer_ns, nullptr);
    test::Xvfb xvfb;
    test::TempDir root;
    const fs::path data = root / "data", spool = root / "spool", local = root / "local";
    // The service's printers come from this folder, in this order: one on a USB port and one
    // virtual. Step 1 expects their two cards in the same order.
    test::write_file(spool / "printers.json",
                     json_dump(Json::array(
                         {Json{{"name", OFFICE}, {"port", "USB001"}, {"driver", "HP LaserJet"}},
                          Json{{"name", VIRTUAL}, {"port", "PORTPROMPT:"}, {"driver", "Microsoft Print To PDF"}}})));
    // Written before the service starts, since later steps rely on these values: the office
    // printer has to begin unshared for step 2, and LPD off for step 4.
    test::write_file(data / "config.json",
                     json_dump(Json{{"auto_share_new", false}, {"lpd_enabled", false}, {"auto_update", false}}));

    // The Windows tools the window and its elevated job run: the service's task exists, and
    // PowerShell knows two drivers and the printers installed by Kestrelink, which the install
    // adds to its state file.
    test::ScopedEnv env;
    test::StandInTools tools(env, root / "bin");
    const fs::path installed = root / "installed.json";
    test::write_file(installed, "[]");
    tools.answer("schtasks", {});
    tools.answer("powershell", {});
    tools.answer_when("powershell", "Get-PrinterDriver | Select-Object",
                      {.out = json_dump(Json::array({GENERIC, "HP Universal"}))});
    tools.answer_when("powershell", "Get-Printer | Where-Object PortName -like", {.out_from = installed});
    tools.answer_when("powershell", "Add-Printer -Name",
                      {.writes = installed,
                       .written = json_dump(Json{{"Name", INSTALLED_AS},
                                                 {"PortName", std::string("Kestrelink_") + PEER_IP + "_9100"},
                                                 {"DriverName", GENERIC}})});

    // What both processes must agree on: the data folder with its settings and log, and the panel
    // port through which the window reaches the service.
    const std::map<std::string, std::string> common = {{"KESTRELINK_DIR", data.string()},
                                                       {"KESTRELINK_DISCOVERY_PORT", "9199"},
                                                       {"KESTRELINK_PANEL_PORT", std::to_string(PANEL)},
                                                       {"COMPUTERNAME", HOST},
                                                       {"ProgramData", (root / "pd").string()}};
    auto service_env = common;
    service_env["KESTRELINK_SPOOL"] = spool.string();
    // Kept apart from the window's folder, so that the client.log read in step 5 is the window's
    // own.
    service_env["LOCALAPPDATA"] = (root / "service-local").string();
    test::KestrelinkProcess service(KL_BINARY, {"--service"}, service_env, root / "service-out");
    const auto service_log = [&] { return test::text_of(data / "kestrelink.log"); };
    // The window starts only after the service listens, so step 1 sees a service that answers.
    ASSERT_TRUE(test::eventually([&] { return service_log().find(test::LISTENING) != std::string::npos; }, 30s))
        << service_log() << service.err();

    auto window_env = common;
    window_env["LOCALAPPDATA"] = local.string();
    window_env["DISPLAY"] = xvfb.display();
    window_env["TMPDIR"] = (root / "tmp").string();
    fs::create_directories(root / "tmp");
    test::KestrelinkProcess window(KL_BINARY, {}, window_env, root / "window-out");
    test::WindowDriver w;
    ASSERT_TRUE(w.attach(30s)) << window.err();
    // The interpreter can be found on the display before its widgets are built, so the notebook is
    // waited for separately.
    ASSERT_TRUE(w.until([&] { return w.exists(".nb"); }, 30s)) << window.err();
    const std::vector<std::string> tab_list = w.items({".nb", "tabs"});
    ASSERT_EQ(tab_list.size(), 5u);
    const Tabs tabs{tab_list[0], tab_list[1], tab_list[2], tab_list[3], tab_list[4]};
    std::vector<std::string> captions;
    for (const std::string& tab : tab_list)
        captions.push_back(w.eval({".nb", "tab", tab, "-text"}));
    EXPECT_EQ(captions, (std::vector<std::string>{"  Мои принтеры  ", "  Папки  ", "  Найти в сети  ", "  Журнал  ",
                                                  "  Настройки и обновления  "}));
    Shots shots(w);

    // 1. The first status.
    const std::string svc = tabs.settings + ".svc.text";
    const std::string tree = tabs.log + ".jobs.tree";
    const std::string log_text = tabs.log + ".log.text";
    // The status arrives some time after the window opens. Once this text is there, the header,
    // the chips and the colour can be read.
    ASSERT_TRUE(w.until([&] { return w.text(svc).starts_with("● работает с "); })) << w.text(svc);
    const Json st = status_of_service();
    EXPECT_EQ(w.text(".head.sub"), st["host"].get<std::string>() + " · версия 1.3.4");
    EXPECT_EQ(w.text(svc), "● работает с " + st["started"].get<std::string>() + " · версия 1.3.4");
    EXPECT_EQ(w.eval({svc, "cget", "-foreground"}), gui::GREEN);
    std::vector<std::string> chips;
    for (const std::string& chip : w.items({"winfo", "children", ".head.chips"}))
        chips.push_back(w.text(chip));
    EXPECT_EQ(chips, std::vector<std::string>{std::string(" ") + HERE_IP + " · " + HERE_ADAPTER + " "});
    EXPECT_EQ(w.eval({".nb", "select"}), tabs.printers);
    ASSERT_TRUE(w.until([&] { return printer_cards(w, tabs.printers).size() == 2; })) << window.err();
    std::vector<std::string> titles;
    for (const std::string& card : printer_cards(w, tabs.printers))
        titles.push_back(w.text(card + ".title"));
    EXPECT_EQ(titles, (std::vector<std::string>{OFFICE, VIRTUAL}));
    const std::string printers_banner = tabs.printers + ".banner";
    // An empty manager name means the widget exists but no geometry manager shows it.
    EXPECT_EQ(w.eval({"winfo", "manager", printers_banner}), "") << "no banner while the service answers";
    const std::string own_folders = "Пока ни одной. «Открыть папку в сеть…» — выбрать папку, права и код доступа.";
    const std::string mounted = "Нет. Найти папки — вкладка «Найти в сети», кнопка «Подключить».";
    ASSERT_TRUE(w.until([&] { return w.with_text(tabs.folders, own_folders).size() == 1; }));
    EXPECT_EQ(w.with_text(tabs.folders, mounted).size(), 1u);
    // Only the button row and the list: no banner above them.
    const std::vector<std::string> folder_rows = packed_in(w, tabs.folders);
    ASSERT_EQ(folder_rows.size(), 2u);
    EXPECT_EQ(w.with_text(folder_rows[0], "Открыть папку в сеть…").size(), 1u);
    const Json config = config_of(data);
    for (const char* key : {"auto_share_new", "discovery", "share_drivers", "lpd_enabled", "auto_update"}) {
        SCOPED_TRACE(key);
        const std::string var = w.eval({tabs.settings + ".s_" + key, "cget", "-variable"});
        // A key missing from config.json is compared with the value in effect that the service
        // reports, so defaults are checked without being repeated here.
        const bool stored = config.contains(key) ? config[key].get<bool>() : st["settings"][key].get<bool>();
        EXPECT_EQ(w.eval({"set", var}), stored ? "1" : "0");
    }
    EXPECT_EQ(w.eval({tree, "children", ""}), "");
    EXPECT_EQ(w.text(tabs.find + ".progress"), "");
    EXPECT_EQ(w.text(tabs.find + ".plan"), "");
    for (const auto& call : tools.calls())
        EXPECT_EQ(call.script.find("Get-Printer"), std::string::npos) << "no scan ran: " << call.script;
    shots.take(tabs.printers, "printers");
    shots.take(tabs.folders, "folders");
    shots.take(tabs.log, "log_empty");
    shots.take(tabs.settings, "settings");
    shots.take(tabs.find, "find_empty");
    // Selecting the find tab for its picture must not start a scan by itself.
    EXPECT_EQ(w.text(tabs.find + ".progress"), "");
    w.eval({".nb", "select", tabs.printers});

    // 2. The office printer shared with its switch on its card.
    const auto office_card = [&] { return card_titled(w, printer_cards(w, tabs.printers), OFFICE); };
    ASSERT_FALSE(office_card().empty());
    EXPECT_EQ(w.eval({office_card(), "cget", "-highlightbackground"}), gui::BORDER_OFF);
    EXPECT_FALSE(has_badge(w, office_card()));
    EXPECT_EQ(w.eval({"set", w.eval({office_card() + ".side.chk", "cget", "-variable"})}), "0");
    w.eval({office_card() + ".side.chk", "invoke"});
    // The switch only starts the change; the saved setting follows later, so the file is polled
    // until it holds the printer as enabled.
    ASSERT_TRUE(test::eventually(
        [&] {
            const Json printers = config_of(data)["printers"];
            return printers.contains(OFFICE) && printers[OFFICE]["enabled"] == true;
        },
        10s))
        << test::read_file(data / "config.json");
    const Json office = config_of(data)["printers"][OFFICE];
    const int raw_port = office["port"].get<int>();
    ASSERT_TRUE(test::eventually([&] { return test::port_accepts(raw_port); }, 10s)) << service_log();
    const std::string raw_line =
        pad_right(std::string(HERE_IP) + ":" + std::to_string(raw_port), 22) + "  " + HERE_ADAPTER;
    EXPECT_TRUE(w.until([&] { return w.text(office_card() + ".addr") == raw_line; }))
        << w.text(office_card() + ".addr");
    EXPECT_EQ(w.eval({office_card(), "cget", "-highlightbackground"}), gui::BORDER_SHARED);
    EXPECT_TRUE(has_badge(w, office_card()));
    shots.take(tabs.printers, "printers_shared");

    // 3. A RAW job from the other computer.
    const std::string bytes = job_bytes();
    test::write_file(root / "job.prn", bytes);
    // Only the network differs between the namespaces, so the peer side can read the job file by
    // its path. Bash's /dev/tcp opens the connection; file, address and port go in as $0, $1 and
    // $2 and need no quoting inside the script.
    ASSERT_EQ(test::run_and_wait({"ip", "netns", "exec", peer_ns, "bash", "-c", "cat \"$0\" > \"/dev/tcp/$1/$2\"",
                                  (root / "job.prn").string(), HERE_IP, std::to_string(raw_port)}),
              0);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(spool / "documents" / "1.json"); }, 20s)) << service_log();
    EXPECT_EQ(test::read_file(spool / "documents" / "1.prn"), bytes);
    const Json document = json_parse(test::read_file(spool / "documents" / "1.json"));
    EXPECT_EQ(document["printer"], OFFICE);
    EXPECT_EQ(document["datatype"], "RAW");
    ASSERT_TRUE(w.until([&] { return !w.items({tree, "children", ""}).empty(); })) << service_log();
    const std::string top_row = w.items({tree, "children", ""})[0];
    const std::vector<std::string> cells = w.items({tree, "item", top_row, "-values"});
    ASSERT_EQ(cells.size(), 6u);
    // The first cell is left out of the comparison. The size is grouped here, "12 345", while the
    // log line below has it plain, "12345".
    EXPECT_EQ(std::vector<std::string>(cells.begin() + 1, cells.end()),
              (std::vector<std::string>{OFFICE, "RAW", PEER_IP, "12 345", "задание №1"}));
    const std::string job_line = std::string("RAW OK от ") + PEER_IP + " → «" + OFFICE + "»: 12345 байт, задание №1";
    // The job's line follows its record, which the status may show first.
    EXPECT_TRUE(test::eventually([&] { return service_log().find(job_line) != std::string::npos; }, 10s))
        << service_log();
    w.eval({".nb", "select", tabs.log});
    // Two conditions: the line is in the text, and the view is scrolled to the bottom, where the
    // second fraction of yview is 1.0.
    const auto log_shows = [&](const std::string& line) {
        return w.until([&] {
            return w.eval({log_text, "get", "1.0", "end"}).find(line) != std::string::npos &&
                   w.items({log_text, "yview"}).at(1) == "1.0";
        });
    };
    EXPECT_TRUE(log_shows(job_line)) << w.eval({log_text, "get", "1.0", "end"});
    shots.take(tabs.log, "log_job");

    // 4. LPD turned on in the settings tab.
    w.eval({".nb", "select", tabs.settings});
    w.eval({tabs.settings + ".s_lpd_enabled", "invoke"});
    EXPECT_TRUE(test::eventually([&] { return config_of(data)["lpd_enabled"] == true; }, 10s));
    EXPECT_TRUE(test::eventually([&] { return test::port_accepts(LPD); }, 10s)) << service_log();
    shots.take(tabs.settings, "settings_lpd");
    const std::string queue = config_of(data)["printers"][OFFICE]["queue"].get<std::string>();
    // With LPD on, the card keeps its RAW line and gets a second one with the queue name from the
    // settings.
    EXPECT_TRUE(w.until([&] {
        return w.text(office_card() + ".addr") == raw_line + "\nlpd://" + HERE_IP + "/" + queue;
    })) << w.text(office_card() + ".addr");
    shots.take(tabs.printers, "printers_lpd");

    // 5. The other computer found, its printer installed with a driver of this one.
    w.eval({".nb", "select", tabs.find});
    w.eval({tabs.find + ".top.btn", "invoke"});
    // Waits only for the summary's opening words; the exact counts are compared afterwards, so a
    // wrong count fails at once with its text instead of running out the time.
    ASSERT_TRUE(w.until([&] { return w.text(tabs.find + ".progress").starts_with("Найдено компьютеров"); }, 30s))
        << w.text(tabs.find + ".progress");
    EXPECT_EQ(w.text(tabs.find + ".progress"), "Найдено компьютеров с Kestrelink: 1, принтеров: 1, папок: 0");
    const std::vector<std::string> names = w.with_text(tabs.find, PEER_PRINTER);
    ASSERT_EQ(names.size(), 1u);
    const std::string card = w.eval({"winfo", "parent", names[0]});
    EXPECT_EQ(w.text(card + ".address"), std::string(PEER_IP) + ":9100");
    shots.take(tabs.find, "find_peer");
    w.eval({card + ".buttons.install", "invoke"});
    std::string dialog;
    // The dialog's path is not known beforehand, so it is found among the main window's children
    // by class and title.
    ASSERT_TRUE(w.until([&] {
        for (const std::string& top : w.items({"winfo", "children", "."}))
            if (w.eval({"winfo", "class", top}) == "Toplevel" &&
                w.eval({"wm", "title", top}) == std::string("Установить «") + PEER_PRINTER + "»")
                dialog = top;
        return !dialog.empty();
    }));
    EXPECT_EQ(w.eval({dialog + ".title", "get"}), INSTALLED_AS);
    w.eval({dialog + ".other", "invoke"});
    EXPECT_EQ(w.eval({dialog + ".drivers", "get"}), GENERIC);
    test::save_screenshot("whole_window_" + std::string("install_dialog"));
    w.eval({dialog + ".buttons.install", "invoke"});
    // The path Tk's own message box has on X11 when its parent is the main window.
    const std::string box = ".__tk__messagebox";
    ASSERT_TRUE(w.until([&] { return w.exists(box); }, 30s)) << test::text_of(local / "Kestrelink" / "client.log");
    EXPECT_EQ(w.text(box + ".msg"), std::string("Принтер «") + INSTALLED_AS + "» установлен.\nДрайвер: " + GENERIC);
    test::save_screenshot("whole_window_install_done");
    w.eval({box + ".ok", "invoke"});
    const std::string installed_line = std::string(PEER_IP) + ":9100   установлен как «" + INSTALLED_AS + "»";
    // The tab asks the system for its printers again in the background, which takes its time on
    // a loaded machine.
    EXPECT_TRUE(w.until([&] { return !w.with_text(tabs.find, installed_line).empty(); }, 40s))
        << test::text_of(local / "Kestrelink" / "client.log");
    EXPECT_NE(test::text_of(local / "Kestrelink" / "client.log")
                  .find(std::string("Установлен принтер «") + INSTALLED_AS + "» → " + PEER_IP + ":9100"),
              std::string::npos);
    shots.take(tabs.find, "find_installed");

    // 6. The service stopped.
    service.signal(SIGTERM);
    // The process must be gone before the checks below: the window then has no status to get, and
    // the service's log no longer grows.
    ASSERT_TRUE(service.wait(20s).has_value()) << service_log();
    w.eval({".nb", "select", tabs.settings});
    EXPECT_TRUE(w.until([&] { return w.text(svc) == "● служба установлена, но не отвечает"; })) << w.text(svc);
    EXPECT_EQ(w.eval({svc, "cget", "-foreground"}), gui::RED);
    // Without a status the header names this computer itself.
    EXPECT_EQ(w.text(".head.sub"), std::string(HOST) + " · версия 1.3.4");
    shots.take(tabs.settings, "settings_stopped");
    EXPECT_TRUE(w.until([&] { return packed_in(w, tabs.printers).at(0) == printers_banner; }));
    EXPECT_EQ(w.text(printers_banner + ".lbl"), "Служба Kestrelink установлена, но не отвечает.");
    EXPECT_EQ(w.text(printers_banner + ".btn"), "Запустить");
    EXPECT_EQ(w.eval({"winfo", "manager", printers_banner + ".btn"}), "pack");
    shots.take(tabs.printers, "printers_stopped");
    const std::string folders_says =
        "Чтобы открывать папки этого компьютера в сеть, нужна служба Kestrelink.\nПодключать папки с других "
        "компьютеров можно и без неё.";
    // The banner is added above the two rows counted in step 1, which makes three.
    EXPECT_TRUE(w.until([&] {
        const std::vector<std::string> rows = packed_in(w, tabs.folders);
        return rows.size() == 3 && w.with_text(rows[0], folders_says).size() == 1;
    }));
    const std::string folders_banner = packed_in(w, tabs.folders).at(0);
    const std::vector<std::string> start = w.with_text(folders_banner, "Запустить");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(w.eval({"winfo", "class", start[0]}), "TButton");
    shots.take(tabs.folders, "folders_stopped");
    // Cuts the trailing line ends, then keeps what follows the last one left: "a\r\nb\r\n" gives
    // "b". With a single line rfind finds nothing, npos + 1 wraps to 0 and the whole text stays.
    std::string last_line = service_log();
    while (!last_line.empty() && (last_line.back() == '\n' || last_line.back() == '\r'))
        last_line.pop_back();
    last_line = last_line.substr(last_line.rfind('\n') + 1);
    w.eval({".nb", "select", tabs.log});
    // No service is left to supply the log, yet the tab must reach its very last line and still
    // hold the job of step 3.
    EXPECT_TRUE(log_shows(last_line)) << w.eval({log_text, "get", "1.0", "end"});
    EXPECT_NE(w.eval({log_text, "get", "1.0", "end"}).find(job_line), std::string::npos);
    shots.take(tabs.log, "log_from_file");

    // 7. The window closed as a window manager closes it.
    ASSERT_TRUE(test::send_delete_window(TITLE));
    const auto code = window.wait(20s);
    ASSERT_TRUE(code.has_value()) << "the window's process still runs";
    EXPECT_EQ(*code, 0) << window.err();
    EXPECT_FALSE(fs::exists(data / "crash.log"));
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eWholeWindow, "whole-process, and the window (the Windows window: tests/wine)")
#endif
