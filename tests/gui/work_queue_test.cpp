// The work queue, background tasks and the window's reports: status bar, toasts, boxes.
#include <gtest/gtest.h>

#include "client/job_files.h"
#include "fakes/fake_elevation.h"
#include "gui/app.h"
#include "gui/app_fixture.h"
#include "gui/message_box.h"
#include "platform/self.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/wait_until.h"
#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink::gui {
namespace {

using test::AppTest;
using Shown = test::FakeDialogs::Shown;

// Work 0 is the window's own first status fetch; a test's tasks follow it.
constexpr size_t FIRST = 1;

// A result counts as a failure only when it is a map whose `ok` is the boolean false; 0, null, the
// string "false" and a missing `ok` all pass as successes. A missing, empty or null `error` falls
// back to "не получилось", and a thrown value that is no std::exception gives "неизвестная
// ошибка".
TEST_F(AppTest, EveryKindOfResultIsJudgedAsTheWindowReportsIt) {
    struct Case {
        const char* what;
        std::function<Json()> work;
        std::optional<std::string> failure;  // the text shown; none: a success
    };
    const Case cases[] = {
        {"ok false with a text",
         [] {
             return Json{{"ok", false}, {"error", "нет бумаги"}};
         },
         "нет бумаги"},
        {"ok false alone",
         [] {
             return Json{{"ok", false}};
         },
         "не получилось"},
        {"ok false, empty text",
         [] {
             return Json{{"ok", false}, {"error", ""}};
         },
         "не получилось"},
        {"ok false, null text",
         [] {
             return Json{{"ok", false}, {"error", nullptr}};
         },
         "не получилось"},
        {"ok true with a text",
         [] {
             return Json{{"ok", true}, {"error", "x"}};
         },
         std::nullopt},
        {"a map without ok",
         [] {
             return Json{{"printers", Json::array()}};
         },
         std::nullopt},
        {"ok 0",
         [] {
             return Json{{"ok", 0}};
         },
         std::nullopt},
        {"ok null",
         [] {
             return Json{{"ok", nullptr}};
         },
         std::nullopt},
        {"ok \"false\"",
         [] {
             return Json{{"ok", "false"}};
         },
         std::nullopt},
        {"a list", [] { return Json::array({false}); }, std::nullopt},
        {"a text", [] { return Json("текст"); }, std::nullopt},
        {"nothing", [] { return Json(); }, std::nullopt},
        {"an error", []() -> Json { throw os_error(2, "C:\\нет"); }, "[Errno 2] No such file or directory: 'C:\\нет'"},
        {"no std::exception", []() -> Json { throw 42; }, "неизвестная ошибка"},
    };
    App& a = open();
    size_t started = FIRST;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        // The dialog fake belongs to the fixture and keeps its boxes from case to case, so it is
        // emptied by hand; the log capture is new in each round.
        dialogs.shown.clear();
        a.status("занят");
        std::optional<Json> got;
        std::string bar_at_ok;
        a.run_bg(
            c.work,
            [&](const Json& r) {
                got = r;
                bar_at_ok = bar();
            },
            nullptr, "готово");
        // Works are numbered in the order they were started, and each case starts one, so the
        // counter moves on by one per round.
        workers.run(started++);
        EXPECT_EQ(bar(), "  занят");  // nothing reaches the window before the pump
        pump();
        if (c.failure) {
            // With no err handler a failure does three things: an error box with the bare text, a
            // log record with the "Окно: " prefix, and a bar cleared of "занят". The two blanks
            // left are the bar's own padding.
            EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::error, *c.failure}}));
            EXPECT_TRUE(log.has(Level::Error, "Окно: " + *c.failure));
            EXPECT_FALSE(got.has_value());
            EXPECT_EQ(bar(), "  ");
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_TRUE(log.records().empty());
            ASSERT_TRUE(got.has_value());
            // The work runs a second time here, on the test's thread, to give the expected value,
            // so a success case must return the same value on every call.
            EXPECT_EQ(*got, c.work());
            EXPECT_EQ(bar_at_ok, "  готово");  // the toast comes first
        }
    }
}

// The handler tells the error's dynamic type, so an error copied into a plain std::exception on
// its way from the worker would show up as "?". A result with `ok` false arrives as a RuntimeError
// carrying its `error` text, just as if the work had thrown it.
TEST_F(AppTest, AnErrHandlerGetsTheErrorItselfThenTheBarIsCleared) {
    App& a = open();
    std::vector<std::string> seen;
    auto err = [&](const std::exception& e) {
        const auto* os = dynamic_cast<const OsError*>(&e);
        const auto* runtime = dynamic_cast<const RuntimeError*>(&e);
        seen.push_back(std::string(os        ? "OsError " + std::to_string(os->code)
                                   : runtime ? "RuntimeError"
                                             : "?") +
                       ": " + e.what());
        // Sets a text that must not survive: the bar is blank at the end, so the clearing comes
        // after the handler returns and overwrites whatever status the handler left.
        a.status("в обработчике");
    };
    bool ok_called = false;
    a.run_bg([]() -> Json { throw os_error(13, "x"); }, [&](const Json&) { ok_called = true; }, err, "готово");
    a.run_bg([] { return Json{{"ok", false}, {"error", "отказано"}}; }, [&](const Json&) { ok_called = true; }, err);
    workers.run(FIRST);
    workers.run(FIRST + 1);
    pump();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"OsError 13: [Errno 13] Permission denied: 'x'", "RuntimeError: отказано"}));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(ok_called);
    EXPECT_EQ(bar(), "  ");
}

// Without a message the bar keeps the text it had, "до"; with a message and a null ok callback the
// toast still appears.
TEST_F(AppTest, MsgAndOkAreEachOptional) {
    App& a = open();
    int oks = 0;
    a.status("до");
    a.run_bg([] { return Json(1); }, [&](const Json&) { ++oks; });
    workers.run(FIRST);
    pump();
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(bar(), "  до");
    a.run_bg([] { return Json(1); }, nullptr, nullptr, "Сохранено");
    workers.run(FIRST + 1);
    pump();
    EXPECT_EQ(bar(), "  Сохранено");
}

TEST_F(AppTest, ResultsComeInTheOrderTheTasksFinished) {
    App& a = open();
    std::vector<std::string> order;
    a.run_bg([] { return Json("первая"); }, [&](const Json& r) { order.push_back(r.get<std::string>()); });
    a.run_bg([] { return Json("вторая"); }, [&](const Json& r) { order.push_back(r.get<std::string>()); });
    // The second task is run first, so its completion is queued first. The expected order
    // therefore follows the finishing of the work, not the calls of run_bg.
    workers.run(FIRST + 1);
    workers.run(FIRST);
    pump();
    EXPECT_EQ(order, (std::vector<std::string>{"вторая", "первая"}));
    // Each task had a worker of its own.
    EXPECT_EQ(workers.started(), FIRST + 2);
}

// One pass keeps taking callables until the queue is empty, so what "a" posts runs in the same
// pass, but behind "b", which was already waiting. A callable that throws is logged and ends the
// pass; "c" stays queued for the next one.
TEST_F(AppTest, APassRunsWhatItsCallablesPostAndAFailureLeavesTheRestToTheNext) {
    App& a = open();
    test::LogCapture log;
    std::vector<std::string> ran;
    a.post_ui([&] {
        ran.push_back("a");
        a.post_ui([&] { ran.push_back("posted by a"); });
    });
    a.post_ui([&] { ran.push_back("b"); });
    pump();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "posted by a"}));
    a.post_ui([&]() {
        ran.push_back("throws");
        throw RuntimeError("сломалось");
    });
    a.post_ui([&] { ran.push_back("c"); });
    pump();
    EXPECT_EQ(ran.back(), "throws");
    EXPECT_TRUE(log.has(Level::Error, "Окно: сломалось"));
    // The next pass is due 100 ms after the failed one: at 99 ms "c" is still waiting, and one
    // more millisecond runs it.
    timers.advance(99);
    EXPECT_EQ(ran.back(), "throws");
    timers.advance(1);
    EXPECT_EQ(ran.back(), "c");
}

TEST_F(AppTest, NothingPostedAfterTheWindowWentEverRuns) {
    App& a = open();
    bool ran = false;
    a.run_bg([] { return Json(1); }, [&](const Json&) { ran = true; });
    a.run_bg([]() -> Json { throw RuntimeError("поздно"); });
    // A share of the queue held by the test, so that it can still be posted to and looked into
    // once the window is closed.
    const std::shared_ptr<UiQueue> q = a.q;
    a.post_ui([&] { ran = true; });
    close();
    // Both works run after the closing, so their completions, a success and a failure, reach a
    // queue whose window is gone: neither the callback nor an error box may follow. The callable
    // posted before close() is dropped too.
    workers.run(FIRST);
    workers.run(FIRST + 1);
    q->post([&] { ran = true; });
    timers.advance(1000);
    EXPECT_FALSE(q->take());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(dialogs.shown.empty());
}

// A tab's stand-in: what it hands to the window captures the object itself, as a tab's
// completions do, and writes down what reached it.
struct Owner {
    Owner(std::vector<std::string>& seen, std::string name) : seen(seen), name(std::move(name)) {}

    // A reference to the test's vector, which must outlive the Owner: the "gone" cases read it
    // after the Owner is destroyed.
    std::vector<std::string>& seen;
    std::string name;
    // Passed along with every callback below. Those capture a bare `this`, so the end of this
    // member is what keeps them from running on a destroyed Owner. As the last member it is
    // destroyed first, before `name`, which the callbacks read.
    Lifetime life;

    // Starts three works, one for each form of run_bg (Json, void and a typed result), and one
    // timer. The works capture `fails` by value and not `this`, so they don't depend on the Owner.
    // Only the first has a message, so the "готово" in the bar comes from it.
    void start(App& a, bool fails) {
        a.run_bg(
            life,
            [fails] {
                if (fails) throw RuntimeError("сбой");
                return Json(1);
            },
            [this](const Json&) { seen.push_back(name + ": json"); },
            [this](const std::exception& e) { seen.push_back(name + ": json " + e.what()); }, "готово");
        a.run_bg(
            life,
            [fails] {
                if (fails) throw RuntimeError("сбой");
            },
            [this] { seen.push_back(name + ": void"); },
            [this](const std::exception& e) { seen.push_back(name + ": void " + e.what()); });
        a.run_bg<int>(
            life,
            [fails] {
                if (fails) throw RuntimeError("сбой");
                return 2;
            },
            [this](int& n) { seen.push_back(name + ": " + std::to_string(n)); },
            [this](const std::exception& e) { seen.push_back(name + ": int " + e.what()); });
        a.later(life, 100, [this] { seen.push_back(name + ": later"); });
    }
};

TEST_F(AppTest, WhatAnOwnerHandsToTheWindowReachesItOnlyWhileItLives) {
    struct Case {
        const char* what;
        bool fails;
        bool gone;  // the owner is destroyed once the work is done, before the pump
        std::vector<std::string> seen;
        std::string bar;
    };
    const Case cases[] = {
        {"alive", false, false, {"вкладка: json", "вкладка: void", "вкладка: 2", "вкладка: later"}, "  готово"},
        {"alive, failing",
         true,
         false,
         {"вкладка: json сбой", "вкладка: void сбой", "вкладка: int сбой", "вкладка: later"},
         "  "},
        // The toast and the log record are the window's and come all the same.
        {"gone", false, true, {}, "  готово"},
        {"gone, failing", true, true, {}, "  "},
    };
    App& a = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        a.status("занят");
        std::vector<std::string> seen;
        auto owner = std::make_unique<Owner>(seen, "вкладка");
        // The number of the first work of this round, asked afresh because the window may have
        // started fetches of its own since the last round; a fixed count from FIRST would run the
        // wrong works.
        const size_t first = workers.started();  // the window's own fetches in between stay waiting
        owner->start(a, c.fails);
        for (size_t i = first; i < first + 3; ++i)
            workers.run(i);
        // The results are already queued at this point, so the check for a living owner has to be
        // made when a completion is about to run, not when it is posted.
        if (c.gone) owner.reset();
        timers.advance(100);  // the pump, and the timer of `later`
        EXPECT_EQ(seen, c.seen);
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(bar(), c.bar);
        // The failure is logged whether or not an err handler exists or its owner still lives. The
        // box is different: these works all have a handler, so none appears even when the owner is
        // gone.
        EXPECT_EQ(log.has(Level::Error, "Окно: сбой"), c.fails);
        timers.advance(60000);  // the toast's own timer
    }
}

// Counterpart of the "gone, failing" case above: with no err handler the failure has no other
// receiver, so the window shows its box although the owner is gone.
TEST_F(AppTest, AFailureOfAnOwnerWithoutAnErrHandlerIsTheWindowsErrorBoxEvenWhenTheOwnerIsGone) {
    App& a = open();
    bool ran = false;
    auto life = std::make_unique<Lifetime>();
    a.run_bg(
        *life, []() -> Json { throw RuntimeError("сбой"); }, [&](const Json&) { ran = true; });
    workers.run(FIRST);
    life.reset();
    pump();
    EXPECT_FALSE(ran);
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::error, "сбой"}}));
}

TEST_F(AppTest, ToastsClearThemselvesOnlyWhileTheBarStillShowsThem) {
    struct Step {
        long long at;      // ms since the start
        std::string call;  // "toast" or "status"
        std::string text;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        long long end;
        std::string bar;
    };
    // A toast lasts 6000 ms and its timer compares texts, not toasts. In "T twice" the timer of
    // the first, due at 6000, finds the same "T" and clears the second after only 4000 ms. In "T
    // then toast U" it finds another text and leaves it. A toast with a blank at either end is
    // still there after 20 seconds.
    const Case cases[] = {
        {"alone", {{0, "toast", "Скопировано"}}, 5900, "  Скопировано"},
        {"alone, later", {{0, "toast", "Скопировано"}}, 6000, "  "},
        {"T then U", {{0, "toast", "T"}, {1000, "status", "U"}}, 10000, "  U"},
        {"T then toast U", {{0, "toast", "T"}, {1000, "toast", "U"}}, 6500, "  U"},
        {"T twice", {{0, "toast", "T"}, {2000, "toast", "T"}}, 6000, "  "},
        {"a blank before", {{0, "toast", " T"}}, 20000, "   T"},
        {"a blank after", {{0, "toast", "T "}}, 20000, "  T "},
        {"empty status", {{0, "status", ""}}, 0, "  "},
    };
    App& a = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake clock runs on through all cases, so steps are turned into distances from now.
        // With a start of 60000, "T then U" advances 0, then 1000 to the status, then 9000 to the
        // end at 70000.
        const long long start = timers.now();
        for (const Step& s : c.steps) {
            timers.advance(start + s.at - timers.now());
            if (s.call == "toast")
                a.toast(s.text);
            else
                a.status(s.text);
        }
        timers.advance(start + c.end - timers.now());
        EXPECT_EQ(bar(), c.bar);
        timers.advance(60000);  // every timer of this case has run
        a.status("");
    }
}

TEST_F(AppTest, TheWindowComesToTheFrontBeforeABox) {
    App& a = open();
    tk().update();
    tk().call({"wm", "withdraw", "."});
    tk().update();
    ASSERT_EQ(tk().call({"winfo", "ismapped", "."}).integer(), 0);
    // Stays empty if the box is never shown, which the comparison with true below tells apart from
    // a window that was shown too late.
    std::optional<bool> mapped_at_box;
    dialogs.on_show = [&](const Shown&) {
        tk().update();
        mapped_at_box = tk().call({"winfo", "ismapped", "."}).integer() == 1;
    };
    a.error("Принтер не найден");
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::error, "Принтер не найден"}}));
    EXPECT_EQ(mapped_at_box, true);
    // The window system hands over the focus in its own time, so events are processed until it
    // arrives.
    EXPECT_TRUE(test::wait_until([&] {
        tk().update();
        return tk().call({"focus"}).text() == ".";
    })) << tk().call({"focus"}).text();
    a.info("Готово");
    EXPECT_EQ(dialogs.shown.back(), (Shown{MessageKind::info, "Готово"}));
    // Topmost only for a moment; without a window manager the flag is all there is to see.
    timers.advance(300);
    EXPECT_EQ(tk().call({"wm", "attributes", ".", "-topmost"}).integer(), 0);
}

TEST_F(AppTest, TheErrorBoxIsTksOwnTitledKestrelink) {
    // Builds its own App in place of open() and sets no dialogs in its world, so error() brings up
    // the real Tk box; timers and workers are still the fixture's fakes.
    gui::AppWorld world;
    world.timers = &timers;
    world.workers = &workers;
    world.api = std::make_shared<const Api>(utf8_of(dir / "config.json"));
    world.gui_settings = utf8_of(dir / "окно.json");
    App a(tk(), std::nullopt, std::move(world));
    tk().update();
    std::string title, message;
    // Looks at the box once it is on the screen and has had a moment to draw, then presses OK.
    std::function<void()> close_box = [&] {
        if (!test::shown_box(tk(), ".")) {
            tk().after(50, close_box);
            return;
        }
        tk().after(200, [&] {
            const auto box = test::shown_box(tk(), ".");
            title = box->title;
            message = box->message;
            test::save_screenshot("window_error_box");
            test::press_box(tk(), ".", "ok");
        });
    };
    // Has to be scheduled before error(), which doesn't return until the box is closed; the box's
    // own event loop then runs these callbacks. They use Tk's real timers, since the fixture's
    // clock stands still meanwhile.
    tk().after(50, close_box);
    // Braces, brackets and a dollar sign mean something to Tcl; the message must reach the box as
    // written, with nothing substituted.
    a.error("Служба не отвечает: {x} [y] $z");
    EXPECT_EQ(title, "Kestrelink");
    EXPECT_EQ(message, "Служба не отвечает: {x} [y] $z");
    EXPECT_FALSE(test::shown_box(tk(), "."));
}

TEST_F(AppTest, AnElevatedJobThatWasDeclinedFailsWithItsText) {
    test::ScopedEnv env;
    // Points the program's data folder and the temporary folder into the test's own directory, so
    // that files of the job stay out of the real ones.
    env.set("ProgramData", utf8_of(dir / "pd"));
    test::set_temp_folder(env, dir.str());
    test::FakeElevation elevation;
    elevation.answer = test::FakeElevation::declines();
    App& a = open();
    const AdminJob spec{.ip = "10.0.0.5", .port = 9101, .name = "Касса"};
    // No callbacks are given: the declined elevation must come out of elevated_ok as an exception
    // for the window to show its text in a box.
    a.run_bg<AdminJobResult>(
        [finder = program_find_services(), spec] { return elevated_ok(*finder, "--add-printer", spec); });
    workers.run(FIRST);
    pump();
    EXPECT_EQ(dialogs.shown, (std::vector<Shown>{{MessageKind::error, ELEVATION_DECLINED}}));
    ASSERT_EQ(elevation.calls().size(), 1u);
    EXPECT_EQ(elevation.calls()[0].exe, platform::native_self().executable_path());
    // The option is quoted and followed by the opening quote of a further argument, whose content
    // is left open here.
    EXPECT_NE(elevation.calls()[0].parameters.find("\"--add-printer\" \""), std::string::npos);
}

}  // namespace
}  // namespace kestrelink::gui
