// The settings and updates tab: the service line, the switches, the addresses, the update state,
// and checks and installs through the service or, without one, through the window's own updater.
#include "gui/settings_tab.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fakes/fake_elevation.h"
#include "gui/app.h"
#include "gui/app_fixture.h"
#include "gui/fake_api.h"
#include "gui/find_tab.h"
#include "gui/log_tab.h"
#include "gui/look.h"
#include "gui/message_box.h"
#include "gui/settings_view.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/test_signer.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink::gui {
namespace {

using test::AppProbe;
using Shown = test::FakeDialogs::Shown;
using namespace std::chrono_literals;

// Checks the tab on two levels: plain functions that turn a status into texts, colours and
// actions, and the live tab in a Tk window. The status decides the path: while the service
// answers, checks and installs are posted to it, and otherwise the tab reads a signed feed,
// downloads the installer and starts it elevated. The tests replace the API, the feed's server,
// the signing key and the elevation, and move the clock by hand. Work started by a press has to be
// settled before its effect is read, and some steps need a second settle because the first result
// starts more work.
const std::string INSTALL_QUESTION =
    "Установить обновление? Kestrelink перезапустится, печать прервётся примерно на минуту.";

// One network adapter as the status lists it. The prefix stays a Json value, and an empty list of
// addresses still gives an adapter, a case that the address lines have to cope with.
Json adapter(const std::string& name, bool vpn, const std::vector<std::pair<std::string, Json>>& addresses) {
    Json list = Json::array();
    for (const auto& [ip, prefix] : addresses)
        list.push_back({{"ip", ip}, {"prefix", prefix}});
    return {{"name", name}, {"vpn", vpn}, {"addresses", list}};
}

// A status outweighs the installed flag: the first case has the flag false and still reads as
// working. The flag only tells the two silent cases apart, a service that is down from one that
// was never set up.
TEST(ServiceLine, FollowsTheStatusOrElseTheTask) {
    const Json st = {{"started", "15.12.2024 09:00"}, {"version", "1.4.0"}};
    struct Case {
        std::optional<Json> st;
        bool installed;
        ServiceLine line;
    };
    const Case cases[] = {
        {st,
         false,
         {"● работает с 15.12.2024 09:00 · версия 1.4.0", GREEN, "Выключить раздачу", ServiceAction::disable}},
        {std::nullopt, true, {"● служба установлена, но не отвечает", RED, "Запустить", ServiceAction::start}},
        {std::nullopt,
         false,
         {"● раздача принтеров выключена (этот компьютер только ищет)", GREY, "Включить раздачу",
          ServiceAction::enable}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(service_line(test::read_status(c.st), c.installed), c.line) << c.line.text;
}

TEST(AddressLines, PadToTwentyCharactersThenTheLabel) {
    struct Case {
        const char* what;
        Json adapters;
        std::string lines;
    };
    const Case cases[] = {
        {"short", Json::array({adapter("Ethernet", false, {{"192.168.1.20", 24}})}), "192.168.1.20/24       Ethernet"},
        {"exactly 20", Json::array({adapter("Ethernet", false, {{"10.20.30.40.50.607", 8}})}),
         "10.20.30.40.50.607/8  Ethernet"},
        {"longer", Json::array({adapter("Ethernet", false, {{"10.20.30.40.50.607", 24}})}),
         "10.20.30.40.50.607/24  Ethernet"},
        {"two addresses, a VPN", Json::array({adapter("wg0", true, {{"10.8.0.2", 24}, {"10.9.0.2", 16}})}),
         "10.8.0.2/24           wg0 · VPN\n10.9.0.2/16           wg0 · VPN"},
        {"two adapters",
         Json::array({adapter("Ethernet", false, {{"192.168.1.20", 24}}), adapter("Wi-Fi", false, {{"10.0.0.5", 8}})}),
         "192.168.1.20/24       Ethernet\n10.0.0.5/8            Wi-Fi"},
        {"none", Json::array(), "нет сетевых адресов"},
        {"no addresses", Json::array({adapter("Ethernet", false, {})}), "нет сетевых адресов"},
    };
    // An adapter without addresses adds no line, so a list made only of such adapters reads the
    // same as an empty list.
    for (const Case& c : cases)
        EXPECT_EQ(address_lines(read_adapters_leniently(c.adapters)), c.lines) << c.what;
}

// Notes appear only while a version is available: the second case has notes and hides them. An
// error takes the line under the state and turns the whole text red. The time of the check is left
// out when it is null or missing.
TEST(UpdateText, StatusCheckErrorAndNotesWhileAvailable) {
    struct Case {
        const char* what;
        Json source;
        UpdateText shown;
    };
    const Case cases[] = {
        {"unchecked",
         {{"status", "не проверялось"}, {"checked", nullptr}, {"error", nullptr}, {"notes", ""}},
         {"Установлена 1.3.4. не проверялось", INK}},
        {"checked, nothing newer",
         {{"status", "установлена последняя версия"},
          {"checked", "15.12.2024 10:00"},
          {"available", false},
          {"notes", "исправления"}},
         {"Установлена 1.3.4. установлена последняя версия (проверено 15.12.2024 10:00)", INK}},
        {"available with notes",
         {{"status", "доступна версия 1.4.0"},
          {"checked", "15.12.2024 10:00"},
          {"available", true},
          {"notes", "исправления"}},
         {"Установлена 1.3.4. доступна версия 1.4.0 (проверено 15.12.2024 10:00)\nЧто нового: исправления", INK}},
        {"available, no notes",
         {{"status", "доступна версия 1.4.0"}, {"available", true}, {"notes", ""}},
         {"Установлена 1.3.4. доступна версия 1.4.0", INK}},
        {"an error",
         {{"status", "не удалось проверить"},
          {"checked", "15.12.2024 10:00"},
          {"error", "на полке пока нет выпусков Kestrelink"},
          {"available", false}},
         {"Установлена 1.3.4. не удалось проверить (проверено 15.12.2024 10:00)\nна полке пока нет выпусков Kestrelink",
          RED}},
        {"no status", Json::object(), {"Установлена 1.3.4. ", INK}},
    };
    // None of the sources holds 1.3.4; the text gets the installed version elsewhere. With no
    // state at all the separating space stays at the end.
    for (const Case& c : cases)
        EXPECT_EQ(update_text(read_update_leniently(c.source)), c.shown) << c.what;

    // From here on the question is whose state is shown. The service's update wins when the status
    // has one; an empty object, a status without the key and no status all fall back to the
    // window's own.
    UpdateState local;
    local.status = "не проверялось";
    const Json service = {{"status", "доступна версия 1.4.0"}};
    const auto source = [&](const std::optional<Json>& st) { return update_source(test::read_status(st), local); };
    EXPECT_EQ(source(Json{{"update", service}}), read_update_leniently(service));
    // Checks the value itself too, so the comparison above cannot pass merely because two failed
    // reads are alike.
    EXPECT_EQ(source(Json{{"update", service}}).status, "доступна версия 1.4.0");
    EXPECT_EQ(source(Json{{"update", Json::object()}}), local);
    EXPECT_EQ(source(Json{{"host", "KASSA-1"}}), local);
    EXPECT_EQ(source(std::nullopt), local);
}

class SettingsTabTest : public test::AppTest {
protected:
    // The member initialisers have run by the time this body starts, so `fake` already exists. It
    // has to be in place before a test opens the window.
    SettingsTabTest() { api = fake; }

    std::string text_of(const std::string& w) { return tk().call({w, "cget", "-text"}).text(); }
    // Asks the themed widget for its state; instate answers 1 when the disabled flag is not set.
    bool enabled(const std::string& w) { return tk().call({w, "instate", "!disabled"}).integer() == 1; }
    // The marks as the Tcl variables hold them, "0" or "1", keyed by setting.
    std::map<std::string, std::string> switches(const SettingsTab& tab) {
        std::map<std::string, std::string> values;
        for (const auto& [key, v] : tab.vars)
            values[key] = v.get();
        return values;
    }
    // A status with just enough in it for the tab. Left empty, `update` makes the tab show the
    // window's own update state, so tests of the service's updates have to fill it.
    Json a_status(Json settings = Json::object(), Json update = Json::object()) {
        return {{"version", "1.4.0"},        {"host", "KASSA-1"},    {"started", "15.12.2024 09:00"},
                {"adapters", Json::array()}, {"settings", settings}, {"jobs", Json::array()},
                {"update", update}};
    }
    // A newer release on the loopback feed, signed with the test's key.
    void publish() {
        // Manifest, signature and installer come from one signing and have to be served together:
        // the signature covers this manifest, and the manifest describes these installer bytes.
        const test::SignedRelease r = test::signed_release(key, "1.4.0", installer);
        feed.set("/feed/manifest.json", {200, r.manifest});
        feed.set("/feed/manifest.sig", {200, r.signature});
        feed.set("/feed/" + r.file, {200, r.installer});
    }
    void install_locally_until_closed(test::FakeElevation::Answer answer);
    // A further settings tab in the same notebook, which reads the loopback feed and trusts the
    // test's key. The window's own tab stays beside it untouched. The caller owns the result and,
    // in the tests that close the window, still holds it after its widgets are gone.
    std::unique_ptr<SettingsTab> local_tab(App& a) {
        return std::make_unique<SettingsTab>(AppProbe(a).nb(), a, feed.url("/feed"), key.public_hex(),
                                             utf8_of(dir / "окно"));
    }

    // Shared with the window, so a test can change answers and read the recorded calls while the
    // window is open.
    std::shared_ptr<test::FakeApi> fake = std::make_shared<test::FakeApi>();
    test::HttpTestServer feed;
    test::TestSigner key;
    test::FakeElevation elevation;
    // Never executed; only the bytes matter, because they are compared with the manifest.
    std::string installer = "MZ установщик";
};

// Only switching off asks a question. With every question answered no, that case starts nothing,
// while the other two go straight to an elevated run.
TEST_F(SettingsTabTest, TheServiceButtonRunsTheLinesAction) {
    struct Case {
        bool answers, installed;
        std::string caption;
        std::vector<Shown> boxes;
        std::string option;  // "" when nothing is started
    };
    const Case cases[] = {
        {true,
         false,
         "Выключить раздачу",
         {{MessageKind::question,
           "Выключить раздачу? Принтеры этого компьютера перестанут быть сетевыми, пока раздачу не включат снова."}},
         ""},
        {false, true, "Запустить", {}, "--start-service"},
        {false, false, "Включить раздачу", {}, "--install-service"},
    };
    App& a = open();
    SettingsTab& tab = AppProbe(a).set_tab();
    EXPECT_EQ(text_of(tab.svc), "…");
    tk().call({tab.svc_btn, "invoke"});  // no action before the first render
    // The one job is the window's own first fetch; the press on a button without an action has
    // added none.
    EXPECT_EQ(workers.started(), 1u);
    dialogs.yes = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // Has to be set before the update, which works out the line and the button's action from
        // the flag and the status together.
        a.service_installed = c.installed;
        tab.update_from(test::read_status(c.answers ? std::optional<Json>(a_status()) : std::nullopt));
        EXPECT_EQ(text_of(tab.svc_btn), c.caption);
        dialogs.shown.clear();
        const size_t calls = elevation.calls().size();
        tk().call({tab.svc_btn, "invoke"});
        settle();
        EXPECT_EQ(dialogs.shown, c.boxes);
        EXPECT_EQ(elevation.calls().size() - calls, c.option.empty() ? 0u : 1u);
        if (!c.option.empty()) {
            // The option reaches the elevated program as a quoted parameter.
            EXPECT_EQ(elevation.calls().back().parameters, "\"" + c.option + "\"");
        }
    }
}

TEST_F(SettingsTabTest, SwitchesFollowTheStatusAreWrittenOnlyOnChangeAndPostNothing) {
    App& a = open();
    SettingsTab& tab = AppProbe(a).set_tab();
    int writes = 0;
    // A Tcl write trace fires on each assignment, even one of the same value, so it catches
    // needless writes that comparing the marks would miss.
    for (const auto& [key, v] : tab.vars)
        tk().call({"trace", "add", "variable", v.name(), "write", a.tk().command([&](const tk::Args&) { ++writes; })});
    const std::map<std::string, std::string> off = {{"auto_share_new", "0"},
                                                    {"discovery", "0"},
                                                    {"share_drivers", "0"},
                                                    {"lpd_enabled", "0"},
                                                    {"auto_update", "0"}};
    EXPECT_EQ(switches(tab), off);

    // Values are read by truthiness: true, 1 and a non-empty string switch on, an empty string and
    // a missing key leave off. lpd_port is no switch and is passed over.
    const Json settings = {
        {"auto_share_new", true}, {"discovery", 1}, {"share_drivers", ""}, {"auto_update", "да"}, {"lpd_port", 515}};
    const std::map<std::string, std::string> on = {{"auto_share_new", "1"},
                                                   {"discovery", "1"},
                                                   {"share_drivers", "0"},
                                                   {"lpd_enabled", "0"},
                                                   {"auto_update", "1"}};
    tab.update_from(test::read_status(a_status(settings)));
    EXPECT_EQ(switches(tab), on);
    // Only the three marks that went from 0 to 1 were written; share_drivers and lpd_enabled
    // already stood at 0.
    EXPECT_EQ(writes, 3);
    tab.update_from(test::read_status(a_status(settings)));
    EXPECT_EQ(writes, 3);
    // Without a status they keep their marks.
    tab.update_from(std::nullopt);
    EXPECT_EQ(switches(tab), on);
    EXPECT_EQ(writes, 3);
    // Marks set from a status must not be taken for clicks, or each refresh would post settings
    // back to the service.
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_EQ(workers.started(), 1u);  // the window's own first fetch only
}

TEST_F(SettingsTabTest, AClickPostsItsOneKeyToastsAndRefreshes) {
    App& a = open();
    // Lets the window's first fetch finish, so it can neither overwrite the status given below nor
    // be counted among the later fetches.
    settle();
    SettingsTab& tab = AppProbe(a).set_tab();
    // Sets the starting marks: discovery is on, so its click posts false; lpd_enabled is missing
    // and so off, and its click posts true.
    tab.update_from(test::read_status(a_status({{"discovery", true}})));
    const size_t fetches = fake->count("GET", "/api/status");
    tk().call({tab.path() + ".s_discovery", "invoke"});
    tk().call({tab.path() + ".s_lpd_enabled", "invoke"});
    settle();
    std::vector<Json> bodies;
    for (const auto& call : fake->calls())
        if (call.method == "POST") {
            EXPECT_EQ(call.path, "/api/settings");
            bodies.push_back(call.body);
        }
    // Two clicks make two posts in the order of the clicks, each with its own key only, so a click
    // cannot overwrite other settings with stale marks.
    EXPECT_EQ(bodies, (std::vector<Json>{{{"discovery", false}}, {{"lpd_enabled", true}}}));
    EXPECT_EQ(bar(), "  Сохранено");
    // The saves asked for a new status; this settle runs those fetches, one for each of the two
    // saves.
    settle();
    EXPECT_EQ(fake->count("GET", "/api/status"), fetches + 2);

    // The service is down: the error box, and the switch keeps the clicked mark.
    fake->down = true;
    tk().call({tab.path() + ".s_auto_update", "invoke"});
    settle();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, MessageKind::error);
    EXPECT_EQ(switches(tab)["auto_update"], "1");
    // The failed save gives no toast of its own, and the earlier «Сохранено» is gone from the bar.
    EXPECT_EQ(bar(), "  ");
}

TEST_F(SettingsTabTest, TheInstallButtonFollowsAvailable) {
    App& a = open();
    SettingsTab& tab = AppProbe(a).set_tab();
    struct Case {
        const char* what;
        std::optional<Json> st;
        bool enabled;
    };
    // The third case has no `available` key and the fourth has no status at all; both have to
    // count as nothing to install.
    const Case cases[] = {
        {"available", a_status({}, {{"status", "доступна версия 1.4.0"}, {"available", true}}), true},
        {"not available", a_status({}, {{"status", "установлена последняя версия"}, {"available", false}}), false},
        {"no check yet", a_status({}, {{"status", "не проверялось"}}), false},
        {"local, unchecked", std::nullopt, false},
    };
    // The button is still enabled before the first render; only an update sets its state.
    EXPECT_TRUE(enabled(tab.inst_btn));
    for (const Case& c : cases) {
        tab.update_from(test::read_status(c.st));
        EXPECT_EQ(enabled(tab.inst_btn), c.enabled) << c.what;
    }
    // Follows the case without a status, so the line now shows the window's own state, which has
    // not been checked yet.
    EXPECT_EQ(text_of(tab.upd), "Установлена 1.3.4. не проверялось");
}

TEST_F(SettingsTabTest, ACheckGoesThroughTheServiceWhileItAnswers) {
    // Set before the window opens, so that its first fetch finds a service that answers and the
    // check takes that route.
    fake->answer("/api/status", a_status());
    App& a = open();
    settle();
    const size_t fetches = fake->count("GET", "/api/status");
    tk().call({AppProbe(a).set_tab().path() + ".buttons.check", "invoke"});
    settle();
    // The record also holds the status fetches, so the posts are picked out before they are
    // counted.
    const std::vector<test::FakeApi::Call> posts = [&] {
        std::vector<test::FakeApi::Call> p;
        for (const auto& c : fake->calls())
            if (c.method == "POST") p.push_back(c);
        return p;
    }();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/api/update/check");
    EXPECT_EQ(posts[0].body, Json::object());
    EXPECT_EQ(posts[0].timeout, 60s);
    EXPECT_EQ(bar(), "");  // no toast
    // The accepted check asks for a new status, and this settle lets that fetch happen.
    settle();
    EXPECT_EQ(fake->count("GET", "/api/status"), fetches + 1);
    EXPECT_EQ(feed.requests().size(), 0u);
}

// The feed's server refuses with a reason phrase of its own, outside the signed manifest: turned
// round, coloured for a terminal, with a carriage return and tag characters. The update line shows
// it escaped on the line under the state.
TEST_F(SettingsTabTest, AFeedsReasonPhraseShowsEscapedOnTheUpdateLine) {
    const std::string tags = "\U000E0048\U000E0049\U000E0044";  // "HID", drawn as nothing
    App& a = open();
    const auto tab = local_tab(a);
    // The phrase mixes a direction override, a terminal escape, a carriage return and characters
    // beyond the 16-bit range, so each length of escape is needed once.
    feed.set("/feed/manifest.json", {.status = 503, .body = "", .reason = "KCOLB\u202E\x1b[31m\rTSET" + tags});
    tab->check();
    settle();
    const std::string shown = text_of(tab->upd);
    const size_t second = shown.find('\n');
    // Has to stop the test here: with no line break, second + 1 would wrap to 0 and the comparison
    // would run over the whole text.
    ASSERT_NE(second, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(second + 1), feed.url("/feed/manifest.json") +
                                            ": сервер ответил HTTP 503 KCOLB\\u202e\\x1b[31m\\rTSET"
                                            "\\U000e0048\\U000e0049\\U000e0044");
    EXPECT_EQ(tk().call({tab->upd, "cget", "-foreground"}).text(), RED);
}

TEST_F(SettingsTabTest, WithoutAServiceTheWindowChecksTheFeedItself) {
    App& a = open();
    const auto tab = local_tab(a);
    struct Case {
        const char* what;
        bool published;
        std::string text_start;
        std::string colour;
        bool install;
    };
    // The order counts, as both cases use one tab and one feed: first the feed has nothing, then a
    // release is published and the same tab has to recover from its error.
    const Case cases[] = {
        {"an empty shelf", false, "Установлена 1.3.4. не удалось проверить (проверено ", RED, false},
        {"a newer release", true, "Установлена 1.3.4. доступна версия 1.4.0 (проверено ", INK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.published) publish();
        tab->check();
        settle();
        const std::string shown = text_of(tab->upd);
        // Only the start is compared, because the time of the check follows it and differs from
        // run to run.
        EXPECT_EQ(shown.substr(0, c.text_start.size()), c.text_start) << shown;
        EXPECT_EQ(tk().call({tab->upd, "cget", "-foreground"}).text(), c.colour);
        EXPECT_EQ(enabled(tab->inst_btn), c.install);
    }
    // The notes come from the release just published and stand on a line of their own.
    EXPECT_NE(text_of(tab->upd).find(")\nЧто нового: исправления"), std::string::npos);
    // One manifest request for each of the two checks, and the next line shows that none was sent
    // through the service.
    EXPECT_EQ(feed.count("/feed/manifest.json"), 2u);
    EXPECT_EQ(fake->count("POST", "/api/update/check"), 0u);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SettingsTabTest, AnInstallThroughTheServiceClosesTheWindow8sAfterTheYes) {
    // `available` has to be true, or the install button would be disabled and the presses below
    // would do nothing.
    fake->answer("/api/status", a_status({}, {{"status", "доступна версия 1.5.0"}, {"available", true}}));
    App& a = open();
    settle();
    const std::string install = AppProbe(a).set_tab().path() + ".buttons.install";
    dialogs.yes = false;
    tk().call({install, "invoke"});
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::question, INSTALL_QUESTION}}));
    // Well past the closing delay: a no must not have set the timer that closes the window.
    timers.advance(20000);
    ASSERT_TRUE(a.exists());
    EXPECT_EQ(fake->count("POST", "/api/update/install"), 0u);

    dialogs.yes = true;
    tk().call({install, "invoke"});
    settle();
    ASSERT_EQ(fake->count("POST", "/api/update/install"), 1u);
    EXPECT_EQ(fake->calls().back().timeout, 600s);
    EXPECT_EQ(fake->calls().back().body, Json::object());
    EXPECT_EQ(bar(), "  Обновление устанавливается — окно закроется");
    // The delay counts from the yes. After the settle above 7900 ms are left: 7899 keep the window
    // open and one more closes it.
    timers.advance(7899);
    EXPECT_TRUE(a.exists());
    timers.advance(1);
    EXPECT_FALSE(a.exists());
}

TEST_F(SettingsTabTest, TheWindowClosesUnderAnOpenErrorBoxWithoutFault) {
    fake->answer("/api/status", a_status());
    App& a = open();
    settle();
    // The service refuses only after the yes, when the closing timer is already running, and the
    // refusal does not stop it.
    fake->fail("/api/update/install", "новой версии нет");
    // The refusal's box stays open until the window has gone.
    dialogs.on_show = [&](const Shown& s) {
        // Runs the clock from inside the error box, so the window is destroyed while the code that
        // opened the box still waits for it to return.
        if (s.kind == MessageKind::error) timers.advance(8000);
    };
    test::LogCapture log;
    AppProbe(a).set_tab().install();
    settle();
    EXPECT_FALSE(a.exists());
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::question, INSTALL_QUESTION},
                                                 {MessageKind::error, "новой версии нет"}}));
    // Gives any timer left behind by the closed window a chance to fire.
    timers.advance(60000);
    // The refusal itself is the only record; a fault in a callback after the closing would add a
    // second one.
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_TRUE(log.has(Level::Error, "Окно: новой версии нет"));
}

// The world is put together by hand here and no fake dialogs are given to it, so real Tk boxes
// open. They block the caller until someone answers, which has to be done from Tk's own event
// loop.
TEST_F(SettingsTabTest, TksOwnBoxesReturnWhenTheWindowClosesUnderThem) {
    AppWorld world;
    world.timers = &timers;
    world.workers = &workers;
    world.api = fake;
    world.gui_settings = utf8_of(dir / "окно.json");
    App a(tk(), std::nullopt, std::move(world));
    tk().update();
    // Once the question is up it is answered yes; once the error box is up, the window goes.
    std::function<void()> watch = [&] {
        if (const auto box = test::shown_box(tk(), ".")) {
            const auto& buttons = box->buttons;
            // The question has a yes button and the error box has not, which is how the two are
            // told apart.
            if (std::find(buttons.begin(), buttons.end(), "yes") == buttons.end()) {
                // Runs out the closing delay under the open box. Returning here without a new
                // timer ends the watch, so nothing calls it after the test.
                timers.advance(8000);
                return;
            }
            test::press_box(tk(), ".", "yes");
        }
        tk().after(50, watch);
    };
    tk().after(50, watch);
    // The answers are set after the app was made but before the settle that runs its first fetch,
    // so the window still takes the service's route.
    fake->answer("/api/status", a_status());
    fake->fail("/api/update/install", "новой версии нет");
    settle();
    test::LogCapture log;
    AppProbe(a).set_tab().install();
    settle();
    EXPECT_FALSE(a.exists());
    EXPECT_EQ(log.records().size(), 1u);
    EXPECT_TRUE(log.has(Level::Error, "Окно: новой версии нет"));
}

// Each failure ends in the question and one error box, and the window stays, so the same tab can
// try again. The four cases rely on that: they share one check and one tab.
TEST_F(SettingsTabTest, ALocalInstallThatFailsKeepsTheWindow) {
    struct Case {
        const char* what;
        test::FakeElevation::Answer answer;
        bool replaced;  // the installer is changed between its download and its start
        std::string error;
    };
    const Case cases[] = {
        {"declined", test::FakeElevation::declines(), false, "нужны права администратора — обновление отменено"},
        {"exit 1", test::FakeElevation::exits(1), false, "установщик завершился с кодом 1"},
        {"exit 2", test::FakeElevation::exits(2), false, "установщик завершился с кодом 2"},
        {"replaced", test::FakeElevation::exits(0), true, "скачанный файл не сходится с манифестом"},
    };
    App& a = open();
    const auto tab = local_tab(a);
    // Before any check there is nothing to install.
    tab->install();
    settle();
    // Nothing has been checked, so there is no release to install and the error says so.
    EXPECT_EQ(dialogs.shown.back(), (Shown{MessageKind::error, "сначала проверьте обновления"}));
    publish();
    tab->check();
    settle();
    // The installer lies in a folder made for its download, the one folder in the window's
    // updates folder; it is found after the first download.
    const std::filesystem::path updates = dir / "окно" / path_from_utf8("обновления");
    std::string path;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        elevation.answer = c.answer;
        dialogs.shown.clear();
        const size_t calls = elevation.calls().size();
        tab->install();
        settle();  // downloaded; the installer's run is started
        // The folder's name is made up at download time, so it is looked up once, when the first
        // download has filled it, and reused by the later cases.
        if (path.empty())
            path = utf8_of(std::filesystem::directory_iterator(updates)->path() / "Kestrelink-1.4.0-setup.exe");
        // Falls between the two settles: the download has finished and the start has not been
        // made. The file is compared with the manifest again before the start, so the altered
        // bytes are noticed.
        if (c.replaced) test::write_file(path, "MZ другой установщик");
        settle();
        EXPECT_TRUE(a.exists());
        EXPECT_EQ(dialogs.shown,
                  (std::vector<Shown>{{MessageKind::question, INSTALL_QUESTION}, {MessageKind::error, c.error}}));
        // A file that fails the comparison must not reach the elevated run at all; the other cases
        // fail in or after it.
        EXPECT_EQ(elevation.calls().size() - calls, c.replaced ? 0u : 1u);
        if (!c.replaced) {
            EXPECT_EQ(elevation.calls().back().exe, path);
            // Each switch is quoted separately: a silent run, and the mark that the update was
            // started by the program.
            EXPECT_EQ(elevation.calls().back().parameters, "\"/SILENT\" \"/autoupdate=1\"");
        }
        // Puts the signed bytes back, so that one case cannot hand an altered file to the next.
        test::write_file(path, installer);
    }
}

// The window's last moments after a local install whose installer answered `answer`: the
// toast shown as it closes, and the elevated runs.
void SettingsTabTest::install_locally_until_closed(test::FakeElevation::Answer answer) {
    elevation.answer = std::move(answer);
    App& a = open();
    const auto tab = local_tab(a);
    publish();
    tab->check();
    settle();
    tab->install();
    settle();
    // After one settle the installer has only been downloaded and its run begun, so the window
    // must still be there.
    EXPECT_TRUE(a.exists());
    std::string bar_at_close;
    // A binding on the toplevel also fires for the widgets inside it. Only the first non-empty
    // reading is kept, taken while the window is coming down.
    tk().call({"bind", ".", "<Destroy>", a.tk().command([&] {
                   if (bar_at_close.empty()) bar_at_close = bar();
               })});
    settle();
    EXPECT_FALSE(a.exists());
    EXPECT_EQ(bar_at_close, "  Устанавливаю обновление…");
    // One run and one download: closing the window must not start the installer again.
    EXPECT_EQ(elevation.calls().size(), 1u);
    EXPECT_EQ(feed.count("/feed/Kestrelink-1.4.0-setup.exe"), 1u);
}

TEST_F(SettingsTabTest, ALocalInstallClosesTheWindowWhenTheInstallerEnded) {
    install_locally_until_closed(test::FakeElevation::exits(0));
}

// A wait that ran out is no failure, unlike an exit code of 1 or 2: the installer is still at work
// and the window closes just as after exit code 0.
TEST_F(SettingsTabTest, ALocalInstallClosesTheWindowWhileTheInstallerStillRuns) {
    install_locally_until_closed(test::FakeElevation::times_out());
}

// Fills both tabs from one rich status, saves a picture of each and checks a few texts, so the
// pictures are known to show real content.
TEST_F(SettingsTabTest, BothTabsWithAStatus) {
    const Json eth = adapter("Ethernet", false, {{"192.168.1.20", 24}});
    const Json wg = adapter("wg0", true, {{"10.8.0.2", 24}});
    Json jobs = Json::array();
    // The rows vary by index: times fall from 10:59 to 10:46, printer and protocol alternate, and
    // the sizes grow unevenly, 5002 for i = 2. That row is also the one failed job, with its error
    // in place of a job number.
    for (int i = 0; i < 14; ++i)
        jobs.push_back({{"t", fmt::format("15.12.2024 10:{:02}:00", 59 - i)},
                        {"printer", i % 3 ? "Касса" : "Склад (HP LaserJet)"},
                        {"proto", i % 4 ? "RAW" : "LPD"},
                        {"peer", "192.168.1." + std::to_string(30 + i)},
                        {"size", 1000 * (i * i + 1) + i},
                        {"ok", i != 2},
                        {"info", i != 2 ? "задание №" + std::to_string(100 - i) : "Принтер не найден (код 1801)"}});
    Json st = a_status({{"auto_share_new", true},
                        {"discovery", true},
                        {"share_drivers", true},
                        {"lpd_enabled", false},
                        {"auto_update", true}},
                       {{"current", "1.4.0"},
                        {"status", "доступна версия 1.5.0"},
                        {"checked", "15.12.2024 10:00"},
                        {"available", true},
                        {"notes", "быстрее поиск принтеров"}});
    // Replaces the empty lists that a_status puts in, before the answer is handed to the API.
    st["adapters"] = Json::array({eth, wg});
    st["jobs"] = jobs;
    // Both answers are set before the window opens, so the first fetches already find them.
    fake->answer("/api/status", st);
    fake->answer(
        "/api/log?lines=400",
        "15.12.2024 09:00:01 INFO Kestrelink 1.4.0 запущен\n15.12.2024 09:00:01 INFO Панель: http://0.0.0.0:8100/\n"
        "15.12.2024 10:59:00 INFO RAW Касса от 192.168.1.30: 1 000 байт");
    App& a = open("log");
    tk().update();
    settle();
    // Work that the first round started, once its results had arrived, is finished by the second.
    settle();
    tk().update();
    test::save_screenshot("log_tab_with_status");
    tk().call({AppProbe(a).nb(), "select", AppProbe(a).set_tab().path()});
    // The newly selected tab has to be laid out and drawn before its picture is taken.
    tk().update();
    test::save_screenshot("settings_tab_with_status");
    // Asking for the children of the empty item gives the top rows of the tree, one for each job.
    EXPECT_EQ(tk().call({AppProbe(a).log_tab().tree, "children", ""}).items().size(), 14u);
    EXPECT_EQ(text_of(AppProbe(a).set_tab().svc), "● работает с 15.12.2024 09:00 · версия 1.4.0");
    EXPECT_EQ(text_of(AppProbe(a).set_tab().addrs), "192.168.1.20/24       Ethernet\n10.8.0.2/24           wg0 · VPN");
}

}  // namespace
}  // namespace kestrelink::gui
