#pragma once
// The main window on the test's X server with everything slow or outside made by hand: timers
// on a manual clock, background work run when the test says, message boxes recorded, schtasks
// answered by FakeProcesses, the window settings in a folder of the test's own, scans and
// printer installs answered by FakeFindServices.
#include <memory>
#include <optional>
#include <string>

#include "common/lenient_status.h"
#include "fakes/fake_dialogs.h"
#include "fakes/fake_find_services.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_workers.h"
#include "gui/app.h"
#include "gui/app_probe.h"
#include "gui/fake_api.h"
#include "support/manual_timers.h"
#include "support/temp_dir.h"
#include "support/window_test.h"
#include "util/file_open.h"

namespace kestrelink::test {

// A reply of the service as the window reads it (none: the service did not answer).
inline std::optional<ServiceStatus> read_status(const std::optional<Json>& reply) {
    return reply ? read_status_leniently(*reply) : std::nullopt;
}

class AppTest : public WindowTest {
protected:
    void TearDown() override {
        app_.reset();
        WindowTest::TearDown();
    }

    gui::App& open(std::optional<std::string> start_tab = std::nullopt) {
        gui::AppWorld world;
        world.timers = &timers;
        world.workers = &workers;
        world.dialogs = &dialogs;
        world.finder = finder;
        world.api = api ? api : std::make_shared<const gui::Api>(utf8_of(dir / "config.json"));
        world.gui_settings = utf8_of(dir / "окно.json");
        app_ = std::make_unique<gui::App>(tk(), std::move(start_tab), std::move(world));
        return *app_;
    }
    // The window after its first status poll, which the service answered with an empty
    // snapshot: no banner, no first scan, and no background work waiting.
    gui::App& open_answered(std::optional<std::string> start_tab = std::nullopt) {
        if (!api) {
            auto fake = std::make_shared<FakeApi>();
            fake->answer("/api/status", Json::object());
            api = fake;
        }
        open(std::move(start_tab));
        settle();
        return app();
    }
    gui::App& app() { return *app_; }
    // The window's own parts and tabs.
    AppProbe probe() { return AppProbe(app()); }
    void close() { app_.reset(); }

    // The status bar's text.
    std::string bar() { return tk().call({probe().bar(), "cget", "-text"}).text(); }
    // Lets the pump run once.
    void pump() { timers.advance(100); }
    // Runs, in the order it started, the background work that has not run yet (work a test ran
    // by hand is passed over).
    void run_work() {
        while (ran < workers.started()) {
            const size_t next = ran++;
            if (workers.waiting(next)) workers.run(next);
        }
    }
    // ... and lets the pump deliver what it posted.
    void settle() {
        run_work();
        pump();
    }

    TempDir dir;
    // The window's client of the service when set (tests/gui/fake_api.h), else a real one on
    // the config.json in `dir`.
    std::shared_ptr<const gui::Api> api;
    FakeProcesses procs;
    ManualTimers timers;
    ManualWorkers workers;
    FakeDialogs dialogs;
    std::shared_ptr<FakeFindServices> finder = std::make_shared<FakeFindServices>();
    size_t ran = 0;  // work that run_work has run

private:
    std::unique_ptr<gui::App> app_;
};

}  // namespace kestrelink::test
