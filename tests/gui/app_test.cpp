// The main window as it opens: tabs, start tab, title, size, icon and the service's task query.
#include "gui/app.h"

#include <gtest/gtest.h>

#include "gui/app_fixture.h"
#include "gui/find_tab.h"
#include "gui/folders_tab.h"
#include "gui/local_tab.h"
#include "gui/log_tab.h"
#include "gui/settings_tab.h"
#include "platform/self.h"
#include "support/log_capture.h"
#include "support/x11_windows.h"

namespace kestrelink::gui {
namespace {

using test::AppProbe;
using test::AppTest;

// Counts the recorded calls whose whole argument list equals this one; a schtasks call with one
// more or one other argument adds nothing, since each comparison adds 0 or 1.
size_t task_queries(const test::FakeProcesses& procs) {
    size_t n = 0;
    for (const auto& call : procs.calls())
        n += call.argv == std::vector<std::string>{"schtasks", "/Query", "/TN", "Kestrelink"};
    return n;
}

TEST_F(AppTest, TheStartTabIsSelectedAndOnlyFindScansOnce400msLater) {
    // The values index tabs[] below, so both must keep the same order: find is 2, and tabs[2] is
    // the path of the find tab.
    enum Tab { local, folders, find, log, settings };
    struct Case {
        std::optional<std::string> start;
        Tab selected;
    };
    // The name must match exactly: another case, an empty string or a leading "--" falls back to
    // the first tab, just as no name does.
    const Case cases[] = {
        {std::nullopt, local}, {"find", find},  {"log", log}, {"settings", settings},
        {"folders", folders},  {"Find", local}, {"", local},  {"--find", local},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.value_or("(none)"));
        const AppProbe a(open(c.start));
        const std::string tabs[] = {a.local_tab().path(), a.folders_tab().path(), a.find_tab().path(),
                                    a.log_tab().path(), a.set_tab().path()};
        EXPECT_EQ(tk().call({a.nb(), "select"}).text(), tabs[c.selected]);
        // The finder outlives each window and keeps the scans of earlier cases, so only the growth
        // since this point counts.
        const size_t before = finder->scans().size();
        const auto scans = [&] {
            // A scan is background work: until the waiting work is run, one that the timer has
            // started would not show in the finder's record.
            workers.run_all();
            return finder->scans().size() - before;
        };
        // 399 ms and then 1 ms more pin the delay to exactly 400 ms; the minute after that shows
        // that the scan does not repeat.
        timers.advance(399);
        EXPECT_EQ(scans(), 0u);
        timers.advance(1);
        EXPECT_EQ(scans(), c.selected == find ? 1u : 0u);
        timers.advance(60000);
        EXPECT_EQ(scans(), c.selected == find ? 1u : 0u);
        close();
        // The next case builds its window in the same interpreter, so whatever is left under the
        // root goes first, after the App itself is gone.
        for (const std::string& child : tk().call({"winfo", "children", "."}).items())
            tk().call({"destroy", child});
    }
}

TEST_F(AppTest, TheWindowHasItsTitleSizeTabsAndAnEmptyBar) {
    // Made before the window, so that records written while it opens are caught too.
    test::LogCapture log;
    // Plain open() runs no background work and does not advance the clock, so the texts and fields
    // below are those from before any status reply.
    App& a = open();
    // Tk works out sizes and positions when it handles its events; before that winfo would not
    // give the real ones.
    tk().update();
    EXPECT_EQ(tk().call({"wm", "title", "."}).text(), "Kestrelink — сетевые принтеры и папки");
    EXPECT_EQ(tk().call({"wm", "minsize", "."}).text(), "860 560");
    EXPECT_EQ(tk().call({"winfo", "width", "."}).integer(), 1040);
    EXPECT_EQ(tk().call({"winfo", "height", "."}).integer(), 720);
    std::vector<std::string> captions;
    // The notebook lists its tabs in the order shown, so the comparison checks order as well as
    // captions.
    for (const std::string& tab : tk().call({probe().nb(), "tabs"}).items())
        captions.push_back(tk().call({probe().nb(), "tab", tab, "-text"}).text());
    EXPECT_EQ(captions, (std::vector<std::string>{"  Мои принтеры  ", "  Папки  ", "  Найти в сети  ", "  Журнал  ",
                                                  "  Настройки и обновления  "}));
    EXPECT_EQ(bar(), "");
    EXPECT_EQ(tk().call({probe().head_sub(), "cget", "-text"}).text(), "");
    EXPECT_EQ(tk().call({"winfo", "children", probe().chips()}).items(), std::vector<std::string>{});
    // The bar sits below the notebook, the header above it.
    EXPECT_GT(tk().call({"winfo", "y", probe().bar()}).integer(), tk().call({"winfo", "y", probe().nb()}).integer());
    EXPECT_LT(tk().call({"winfo", "y", probe().head_sub()}).integer(),
              tk().call({"winfo", "y", probe().nb()}).integer());
    // No kestrelink.ico beside the test program (and none that X11 would take): no word of it.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(log.records().empty());
    EXPECT_TRUE(a.adapters.empty());
    EXPECT_EQ(a.settings, ShownSettings{});
    EXPECT_FALSE(a.last_status.has_value());
    test::save_screenshot("window_opened");
}

TEST_F(AppTest, TheServicesTaskIsAskedOnceWhileTheWindowOpens) {
    struct Case {
        uint32_t exit_code;
        bool installed;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.exit_code);
        procs.answer = [&](const test::FakeProcesses::Call&) { return platform::RunResult{c.exit_code, "", ""}; };
        // The calls of the first round are still recorded in the second, hence the difference: 2 -
        // 1 = 1.
        const size_t before = task_queries(procs);
        App& a = open();
        // Ten seconds of timers give a repeated query the chance to show up in the count.
        timers.advance(10000);
        EXPECT_EQ(task_queries(procs) - before, 1u);
        EXPECT_EQ(a.service_installed, c.installed);
        close();
        for (const std::string& child : tk().call({"winfo", "children", "."}).items())
            tk().call({"destroy", child});
    }
}

TEST_F(AppTest, TheCommandOfAnActionIsTheProgramWithThatOneOption) {
    const auto [exe, args] = _cmd("--start-service");
    // The expected path is asked of the platform, as the running program here is the test binary.
    EXPECT_EQ(exe, platform::native_self().executable_path());
    EXPECT_EQ(args, std::vector<std::string>{"--start-service"});
}

}  // namespace
}  // namespace kestrelink::gui
