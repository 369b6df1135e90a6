#pragma once
// The main window on the test's X server with everything slow or outside made by hand: timers
// on a manual clock, background work run when the test says, message boxes recorded, schtasks
// answered by FakeProcesses, the window settings in a folder of the test's own.
#include <memory>
#include <optional>
#include <string>

#include "fakes/fake_dialogs.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_workers.h"
#include "gui/app.h"
#include "support/manual_timers.h"
#include "support/temp_dir.h"
#include "support/window_test.h"

namespace kestrelink::test {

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
        world.api = api ? api : std::make_shared<const gui::Api>((dir / "config.json").string());
        world.gui_settings = (dir / "окно.json").string();
        app_ = std::make_unique<gui::App>(tk(), std::move(start_tab), std::move(world));
        return *app_;
    }
    gui::App& app() { return *app_; }
    void close() { app_.reset(); }

    // The status bar's text.
    std::string bar() { return tk().call({app().bar, "cget", "-text"}).text(); }
    // Lets the pump run once.
    void pump() { timers.advance(100); }

    TempDir dir;
    std::shared_ptr<const gui::Api> api;  // none: a client of dir/config.json
    FakeProcesses procs;
    ManualTimers timers;
    ManualWorkers workers;
    FakeDialogs dialogs;

private:
    std::unique_ptr<gui::App> app_;
};

}  // namespace kestrelink::test
