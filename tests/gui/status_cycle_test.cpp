// The status cycle: the first status and its switch to the search, the tick, the render of the
// header and the banner, and the elevated service actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "fakes/fake_adapters.h"
#include "fakes/fake_elevation.h"
#include "gui/app.h"
#include "gui/app_fixture.h"
#include "gui/fake_api.h"
#include "gui/find_tab.h"
#include "gui/folders_tab.h"
#include "gui/local_tab.h"
#include "gui/log_tab.h"
#include "gui/look.h"
#include "gui/settings_tab.h"
#include "platform/self.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "util/errors.h"

namespace kestrelink::gui {
namespace {

using Shown = test::FakeDialogs::Shown;

// The smallest status these tests send. Each key of `extra` replaces the whole top-level value of
// that name and nothing is merged deeper, so passing {"settings", ...} drops "discovery" unless it
// is given again. A null value is stored as null: that is how the header test sends a status with
// no host.
Json a_status(Json extra = Json::object()) {
    Json st = {{"version", "1.3.4"},
               {"host", "KASSA-1"},
               {"started", "15.12.2024 09:00"},
               {"adapters", Json::array()},
               {"settings", {{"discovery", true}}},
               {"jobs", Json::array()},
               {"update", Json::object()}};
    for (auto& [k, v] : extra.items())
        st[k] = v;
    return st;
}

// The fixture the tests share. The service, the scheduled task, the adapters and the elevation are
// all fakes, and a test moves time and workers itself: advancing `timers` makes timers due,
// run_work() runs the queued work, pump() delivers the results to the window, and settle() is used
// where the difference does not matter.
class StatusCycleTest : public test::AppTest {
protected:
    // Runs before any window opens, so the first status cycle already talks to `fake` and finds no
    // task unless the test says otherwise.
    StatusCycleTest() {
        api = fake;
        installed(false);
    }

    // The service's scheduled task exists, or not, for every later query.
    void installed(bool yes) {
        // Replaces the answer for every process call, not just schtasks: exit code 0 reads as "the
        // task exists", 1 as "it does not".
        procs.answer = [yes](const test::FakeProcesses::Call&) { return platform::RunResult{yes ? 0u : 1u, "", ""}; };
    }
    // Counts over the whole test and matches the exact command line, so callers compare two
    // readings rather than expect an absolute number.
    size_t task_queries() const {
        size_t n = 0;
        for (const auto& call : procs.calls())
            n += call.argv == std::vector<std::string>{"schtasks", "/Query", "/TN", "Kestrelink"};
        return n;
    }
    // The service answers `st` (none: it does not) to the next fetch.
    void service(const std::optional<Json>& st) {
        // With no status only `down` changes. An answer set earlier stays in the fake, so it is
        // this flag that makes the service silent.
        fake->down = !st;
        if (st) fake->answer("/api/status", *st);
    }
    void select(const std::string& tab) {
        tk().call({probe().nb(), "select", tab});
        tk().update();  // the notebook's change event
    }
    std::string selected() { return tk().call({probe().nb(), "select"}).text(); }
    std::string text_of(const std::string& widget) { return tk().call({widget, "cget", "-text"}).text(); }
    // `pack slaves` lists only what is packed now, so a widget that exists but was taken out of
    // the layout counts as hidden.
    bool packed(const std::string& master, const std::string& widget) {
        const std::vector<std::string> slaves = tk().call({"pack", "slaves", master}).items();
        return std::find(slaves.begin(), slaves.end(), widget) != slaves.end();
    }
    // The printers tab's banner as shown: its text and its button's, each empty while hidden.
    struct Banner {
        std::string text, button;
    };
    // A hidden frame gives two empty strings without looking at the button. A visible frame whose
    // button is not packed gives the text and an empty button.
    Banner banner() {
        const LocalTab& t = probe().local_tab();
        if (!packed(t.path(), t.banner.frame)) return {};
        return {text_of(t.banner.lbl), packed(t.banner.frame, t.banner.btn) ? text_of(t.banner.btn) : ""};
    }
    // Gives a test a second window in the same interpreter. What close() leaves under the root is
    // destroyed first, so the new window is built in an empty root and no lookup meets an old
    // widget.
    void reopen(std::optional<std::string> start = std::nullopt) {
        close();
        for (const std::string& child : tk().call({"winfo", "children", "."}).items())
            tk().call({"destroy", child});
        ran = workers.started();  // the closed window's work never runs
        open(std::move(start));
    }

    // Held by the fixture as well as through `api`, so a test can change the answers and count the
    // requests after the window has opened.
    std::shared_ptr<test::FakeApi> fake = std::make_shared<test::FakeApi>();
    test::FakeAdapters adapters;
    test::FakeElevation elevation;
};

// The switch needs all three at once: no answer, no task and no start tab. Each other row breaks
// at least one of these and must stay on the tab it opened with.
TEST_F(StatusCycleTest, OnlyAFirstSilenceWithoutTheTaskOrAStartTabSwitchesToTheSearch) {
    struct Case {
        bool answers;
        bool task;
        std::optional<std::string> start;
        bool switches;
    };
    const Case cases[] = {
        {false, false, std::nullopt, true}, {false, true, std::nullopt, false}, {true, false, std::nullopt, false},
        {true, true, std::nullopt, false},  {false, false, "log", false},       {false, false, "settings", false},
        {false, false, "folders", false},   {false, false, "find", false},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answers << c.task << c.start.value_or("(none)"));
        installed(c.task);
        service(c.answers ? std::optional<Json>(a_status()) : std::nullopt);
        // The fake finder keeps its scans across reopened windows, so each case counts from here.
        const size_t scans_at_open = finder->scans().size();
        if (first)
            open(c.start);
        else
            reopen(c.start);
        first = false;
        App& a = app();
        // Read before any result is pumped, so it is the tab the window opened on. Rows that do
        // not switch are compared with it, not with a fixed tab.
        const std::string start_tab = selected();
        timers.advance(400);  // the scan of "--find"
        settle();
        run_work();  // a scan that started
        const size_t scans_before = finder->scans().size();
        EXPECT_EQ(selected(), c.switches ? probe().find_tab().path() : start_tab);
        // One scan for "--find" and one for the switch, never both: the first row gives 0 + 1, the
        // "find" row 1 + 0, the others 0.
        EXPECT_EQ(finder->scans().size() - scans_at_open, size_t{c.start == "find" ? 1u : 0u} + (c.switches ? 1u : 0u));
        // Later results never switch, whatever they are.
        installed(false);
        // No service and no task, exactly what made the first row switch, now given to a window
        // that has had its first result. Two refreshes must leave both the tab and the number of
        // scans alone.
        service(std::nullopt);
        select(probe().local_tab().path());
        for (int i = 0; i < 2; ++i) {
            a.refresh_now();
            settle();
        }
        EXPECT_EQ(selected(), probe().local_tab().path());
        EXPECT_EQ(finder->scans().size(), scans_before);
    }
}

TEST_F(StatusCycleTest, TheTickSkipsTheSearchTabAndTheLogReloadsAtEverySelection) {
    service(a_status());
    fake->answer("/api/log?lines=400", "журнал");
    App& a = open();
    settle();
    // The baseline is taken after the window's own first fetch; the +1 and +2 below count from it.
    const size_t fetches = fake->count("GET", "/api/status");
    select(probe().find_tab().path());
    timers.advance(9000);
    settle();
    EXPECT_EQ(fake->count("GET", "/api/status"), fetches);

    // An action's refresh runs even there.
    a.start_service();
    settle();
    timers.advance(3000);
    settle();
    // The search tab is still selected, so this single fetch can only be the refresh that
    // start_service() put off by 3000 ms.
    EXPECT_EQ(fake->count("GET", "/api/status"), fetches + 1);

    select(probe().folders_tab().path());
    timers.advance(3000);
    settle();
    EXPECT_EQ(fake->count("GET", "/api/status"), fetches + 2);

    for (int i = 1; i <= 2; ++i) {
        select(probe().log_tab().path());
        settle();
        // The i-th selection makes the i-th request. Going to the settings tab in between adds
        // none, or the second round would find three.
        EXPECT_EQ(fake->count("GET", "/api/log?lines=400"), static_cast<size_t>(i));
        select(probe().set_tab().path());
        settle();
    }
    // Covers the last move away from the log tab, which no later round of the loop would check.
    EXPECT_EQ(fake->count("GET", "/api/log?lines=400"), 2u);
}

TEST_F(StatusCycleTest, TheHeaderShowsTheHostAndVersionAndAChipPerAddress) {
    test::ScopedEnv env;
    struct Case {
        const char* what;
        std::optional<Json> st;
        std::optional<std::string> computername;
        std::string head;
    };
    const Case cases[] = {
        {"the service's host", a_status(), "SKLAD", "KASSA-1 · версия 1.3.4"},
        {"an empty host", a_status({{"host", ""}}), "SKLAD", "SKLAD · версия 1.3.4"},
        {"no host", a_status({{"host", nullptr}}), "SKLAD", "SKLAD · версия 1.3.4"},
        {"no host, no COMPUTERNAME", a_status({{"host", ""}}), std::nullopt, " · версия 1.3.4"},
        {"no service", std::nullopt, "SKLAD", "SKLAD · версия 1.3.4"},
    };
    App& a = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // COMPUTERNAME matters only when the status gives no usable host: with "KASSA-1" sent,
        // "SKLAD" must not appear. When it is unset too, the name is empty and the separator
        // stays.
        if (c.computername)
            env.set("COMPUTERNAME", *c.computername);
        else
            env.unset("COMPUTERNAME");
        service(c.st);
        a.refresh_now();
        settle();
        EXPECT_EQ(text_of(probe().head_sub()), c.head);
    }

    // Without a service the chips come from this computer's own adapters.
    adapters.adapters = {test::FakeAdapters::adapter(3, "Ethernet", "Intel", 6, {"192.168.1.20/24", "10.0.0.5/8"}),
                         test::FakeAdapters::adapter(9, "wg0", "WireGuard Tunnel", 65, {"10.8.0.2/24"})};
    // The same three addresses come once from the status and once from the adapters above, and
    // both must give the same chips in the same order: one per address, not per adapter, with the
    // prefix left out and VPN ones marked in text and colour.
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the status's adapters" : "this computer's adapters");
        const auto address = [](const char* ip, int prefix) { return Json{{"ip", ip}, {"prefix", prefix}}; };
        const Json ethernet = {{"name", "Ethernet"},
                               {"vpn", false},
                               {"addresses", Json::array({address("192.168.1.20", 24), address("10.0.0.5", 8)})}};
        const Json wg = {{"name", "wg0"}, {"vpn", true}, {"addresses", Json::array({address("10.8.0.2", 24)})}};
        service(answers ? std::optional<Json>(a_status({{"adapters", Json::array({ethernet, wg})}})) : std::nullopt);
        a.refresh_now();
        settle();
        std::vector<std::pair<std::string, std::string>> chips;
        for (const std::string& chip : tk().call({"pack", "slaves", probe().chips()}).items())
            chips.emplace_back(text_of(chip), tk().call({chip, "cget", "-background"}).text());
        EXPECT_EQ(chips, (std::vector<std::pair<std::string, std::string>>{
                             {" 192.168.1.20 · Ethernet ", "#2f5683"},
                             {" 10.0.0.5 · Ethernet ", "#2f5683"},
                             {" 10.8.0.2 · wg0 · VPN ", VPN_C},
                         }));
        // Counts children rather than packed widgets: a chip of the previous render that was only
        // unpacked would be missed by `pack slaves` above but still be found here.
        EXPECT_EQ(tk().call({"winfo", "children", probe().chips()}).items().size(), 3u);  // the old ones are gone
    }
    tk().update();
    test::save_screenshot("window_header_chips");

    // Fetches overlap, and each result is drawn when it arrives: the later answer stays.
    a.refresh_now();
    a.refresh_now();
    // Marks both fetches as already run, so the fixture leaves them alone and the test can run
    // each by its index.
    ran = workers.started();
    service(a_status({{"host", "РАННИЙ"}}));
    // The fetch started second runs first and gets the early answer; the one started first runs
    // last and gets the late one. The header must follow the order of arrival, not the order of
    // starting.
    workers.run(ran - 1);
    service(a_status({{"host", "ПОЗДНИЙ"}}));
    workers.run(ran - 2);
    pump();
    EXPECT_EQ(text_of(probe().head_sub()), "ПОЗДНИЙ · версия 1.3.4");
}

TEST_F(StatusCycleTest, TheBannerFollowsTheTaskWhichIsAskedOnlyWithoutAStatus) {
    struct Step {
        bool answers;
        bool task;
        std::string banner;
        std::string button;
        std::string option;  // what the button runs
    };
    const std::string not_installed =
        "Раздача принтеров выключена: этот компьютер только ищет принтеры в сети.\n"
        "Чтобы его принтеры стали сетевыми, включите раздачу.";
    // The order of the steps matters. The third has no task but a live service, so the task is not
    // asked and service_installed keeps the true of the second step; the fourth asks again and
    // turns it false.
    const Step steps[] = {
        {false, false, not_installed, "Включить раздачу", "--install-service"},
        {false, true, "Служба Kestrelink установлена, но не отвечает.", "Запустить", "--start-service"},
        {true, false, "", "", ""},
        {false, false, not_installed, "Включить раздачу", "--install-service"},
    };
    App& a = open();
    settle();  // the window's own first fetch
    for (const Step& s : steps) {
        SCOPED_TRACE(s.banner + "/" + std::to_string(s.task));
        installed(s.task);
        service(s.answers ? std::optional<Json>(a_status()) : std::nullopt);
        const bool before = a.service_installed;
        const size_t queries = task_queries();
        a.refresh_now();
        // Worker and window thread are run apart here instead of by settle(), so that a query made
        // while the result is drawn would show up as an extra one after pump().
        run_work();
        // The task is asked on the worker, never on the window thread.
        EXPECT_EQ(task_queries() - queries, s.answers ? 0u : 1u);
        pump();
        EXPECT_EQ(task_queries() - queries, s.answers ? 0u : 1u);
        EXPECT_EQ(a.service_installed, s.answers ? before : s.task);
        const Banner seen = banner();
        EXPECT_EQ(seen.text, s.banner);
        EXPECT_EQ(seen.button, s.button);
        if (!seen.button.empty()) {
            tk().call({probe().local_tab().banner.btn, "invoke"});
            settle();
            ASSERT_FALSE(elevation.calls().empty());
            // The option reaches the elevated command in quotes, for example "--install-service"
            // with the quote marks as part of the parameter string.
            EXPECT_EQ(elevation.calls().back().parameters, "\"" + s.option + "\"");
        }
    }
}

// The order under test is printers, folders, log, settings. Each failing row breaks one tab and
// expects those before it drawn and those after it untouched.
TEST_F(StatusCycleTest, TheTabsGetTheSnapshotInOrderAndAFailureStopsTheRest) {
    const std::string no_printers = "К этому компьютеру не подключено ни одного принтера.";
    struct Case {
        const char* fails;  // the tab whose update fails, or ""
        bool local_drawn;
        bool folders_reached;
        bool log_drawn;
        bool settings_drawn;
    };
    const Case cases[] = {
        {"", true, true, true, true},
        {"local", false, false, false, false},
        {"folders", true, true, false, false},
        {"log", true, true, true, false},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fails);
        if (first)
            open();
        else
            reopen();
        first = false;
        // A tab fails when a widget it draws in has gone: the printers tab's empty list, the
        // folders tab's list, the log tab's job table. The order of the tabs shows in what a
        // failure leaves undrawn.
        if (c.fails == std::string("local")) tk().call({"destroy", probe().local_tab().empty});
        // The widgets are destroyed after the window opens but before settle() delivers the first
        // snapshot, so that very first update is the one that fails.
        if (c.fails == std::string("folders")) tk().call({"destroy", probe().folders_tab().scroll->inner});
        if (c.fails == std::string("log")) tk().call({"destroy", probe().log_tab().tree});
        service(a_status({{"folders", Json::array()}}));
        // Begins after the window is built, so the records checked below come from the update
        // alone.
        test::LogCapture log;
        settle();
        if (c.local_drawn) {
            EXPECT_EQ(text_of(probe().local_tab().empty), no_printers);
        }
        // Set as soon as the folders tab gets the snapshot, even if its drawing then fails: the
        // "folders" row expects a value here although the list is gone. The job signature of the
        // log tab behaves the same in the "log" row.
        EXPECT_EQ(probe().folders_tab()._sig.has_value(), c.folders_reached);
        EXPECT_EQ(probe().log_tab()._jobs_sig.has_value(), c.log_drawn);
        // "…" is what the settings tab shows for the service until a snapshot reaches it.
        EXPECT_EQ(text_of(probe().set_tab().svc) != "…", c.settings_drawn);
        EXPECT_EQ(log.records().empty(), *c.fails == '\0');
        if (c.fails == std::string("local")) {
            // Tk names the missing widget in its error, so finding the path in the log ties the
            // record to this failure.
            EXPECT_TRUE(log.has(probe().local_tab().empty));
        }
    }
}

TEST_F(StatusCycleTest, AServiceActionToastsAndRefreshesOnlyWhenTheCommandSucceeded) {
    const std::string exe = platform::self().executable_path();
    struct Outcome {
        const char* what;
        test::FakeElevation::Answer answer;
        bool admin;
        std::string error;  // the box's text; "" for a success
    };
    // Each way a command can end, with the text of the error box. With `admin` true the program is
    // started directly and not through the elevation, so in the last row exits(0) is never used
    // and the error comes from `procs`.
    const Outcome outcomes[] = {
        {"exit 0", test::FakeElevation::exits(0), false, ""},
        {"declined", test::FakeElevation::declines(), false, "нужны права администратора — действие отменено"},
        {"exit 1", test::FakeElevation::exits(1), false, "команда завершилась с кодом 1"},
        {"still running", test::FakeElevation::times_out(), false, "команда завершилась с кодом 259"},
        {"cannot start", test::FakeElevation::exits(0), true, os_error(ENOENT, exe).what()},
    };
    struct Action {
        const char* option;
        void (App::*run)();
        std::string toast;
        long long refresh_ms;
    };
    const Action actions[] = {
        {"--start-service", &App::start_service, "Запускаю службу…", 3000},
        {"--install-service", &App::enable_service, "Включаю раздачу…", 3000},
        {"--uninstall-service", &App::disable_service, "Раздача выключена", 1500},
    };
    // Starting this program fails as a missing file would. Any other process exits with 1, so a
    // task query would still find no task.
    procs.answer = [&](const test::FakeProcesses::Call& call) -> platform::RunResult {
        if (call.argv[0] == exe) throw os_error(ENOENT, exe);
        return {1, "", ""};
    };
    service(a_status());
    App& a = open();
    settle();
    // The tick does not fetch on the search tab, so every fetch counted in the loop belongs to an
    // action.
    select(probe().find_tab().path());  // no tick fetches in between
    for (const Action& act : actions) {
        for (const Outcome& o : outcomes) {
            SCOPED_TRACE(std::string(act.option) + ": " + o.what);
            elevation.answer = o.answer;
            elevation.admin = o.admin;
            dialogs.shown.clear();
            // Empties the status bar, so a failed action is seen to leave it blank instead of
            // showing the toast of the outcome before.
            a.status("");
            const size_t calls = elevation.calls().size();
            const size_t fetches = fake->count("GET", "/api/status");
            (a.*act.run)();
            settle();  // the pump runs now: the refresh is due `refresh_ms` from here
            EXPECT_EQ(elevation.calls().size() - calls, o.admin ? 0u : 1u);
            if (!o.admin) {
                EXPECT_EQ(elevation.calls().back().exe, exe);
                EXPECT_EQ(elevation.calls().back().parameters, "\"" + std::string(act.option) + "\"");
            } else {
                EXPECT_EQ(procs.calls().back().argv, (std::vector<std::string>{exe, act.option}));
            }
            std::vector<Shown> boxes;
            // Only disabling asks first, so its question comes before any error box in the
            // expected list.
            if (act.run == &App::disable_service)
                boxes.push_back({MessageKind::question,
                                 "Выключить раздачу? Принтеры этого компьютера перестанут быть сетевыми, пока раздачу "
                                 "не включат снова."});
            if (!o.error.empty()) boxes.push_back({MessageKind::error, o.error});
            EXPECT_EQ(dialogs.shown, boxes);
            EXPECT_EQ(bar(), o.error.empty() ? "  " + act.toast : "  ");
            // Checks both sides of the delay: for 3000 ms nothing is fetched at 2999, and the last
            // millisecond brings exactly one fetch after a success and none after an error.
            timers.advance(act.refresh_ms - 1);
            run_work();
            EXPECT_EQ(fake->count("GET", "/api/status"), fetches);
            timers.advance(1);
            run_work();
            EXPECT_EQ(fake->count("GET", "/api/status"), fetches + (o.error.empty() ? 1 : 0));
            // Lets what is still due within six seconds happen now, before the next outcome reads
            // its baselines.
            timers.advance(6000);
            settle();
        }
    }

    // "No" to disabling starts nothing.
    dialogs.yes = false;
    dialogs.shown.clear();
    const size_t calls = elevation.calls().size();
    const size_t started = workers.started();
    a.disable_service();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // The refusal is decided on the window thread: the question is the only box, and no worker
    // starts.
    EXPECT_EQ(workers.started(), started);
    EXPECT_EQ(elevation.calls().size(), calls);
}

}  // namespace
}  // namespace kestrelink::gui
