// The window's work queue, its background tasks and its reports to the user.
#include "common/refusal.h"
#include "gui/app.h"
#include "tk/report.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

constexpr int PUMP_MS = 100;
constexpr int TOPMOST_MS = 300;
constexpr int TOAST_MS = 6000;

// Set on a thread while it runs the window's background work.
thread_local bool in_background_work = false;

// Marks the thread as running background work for its own lifetime, however the work ends.
class BackgroundWork {
public:
    BackgroundWork() { in_background_work = true; }
    ~BackgroundWork() { in_background_work = false; }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
};

}  // namespace

void App::post_ui(std::function<void()> fn) {
    q->post(std::move(fn));
}

void App::pump() {
    tk::guarded([this] {
        // A callable may close the window; what follows it waits for a window that never comes.
        while (exists()) {
            std::function<void()> fn = q->take();
            if (!fn) break;
            fn();
        }
    });
    later(PUMP_MS, [this] { pump(); });
}

void App::run_bg(Work work, Ok ok, Err err, const std::string& msg) {
    start_bg(
        [work = std::move(work), ok = std::move(ok)]() -> std::function<void()> {
            Json result = work();
            if (const auto failed = refusal_of(result)) throw RuntimeError(*failed);
            return [ok, result = std::move(result)] {
                if (ok) ok(result);
            };
        },
        std::move(err), msg);
}

void App::start_bg(std::function<std::function<void()>()> work, Err err, const std::string& msg) {
    // The thread holds the queue, never the window: the window may be gone when it ends. What it
    // posts names the window, and runs only in this window's pump.
    workers_.start([app = this, q = q, work = std::move(work), err = std::move(err), msg] {
        std::exception_ptr failure;
        std::string text;
        std::function<void()> done;
        try {
            const BackgroundWork marked;
            done = work();
        } catch (const std::exception& e) {
            text = e.what();
            failure = std::current_exception();
        } catch (...) {
            text = "неизвестная ошибка";
            failure = std::make_exception_ptr(RuntimeError(text));
        }
        if (failure) {
            log_error("Окно: {}", text);
            q->post([app, err, failure, text] {
                if (err) {
                    try {
                        std::rethrow_exception(failure);
                    } catch (const std::exception& e) {
                        err(e);
                    }
                } else {
                    app->error(text);
                }
                if (app->exists()) app->status("");
            });
            return;
        }
        q->post([app, done = std::move(done), msg] {
            if (!msg.empty()) app->toast(msg);
            done();
        });
    });
}

ServiceClient::Changed App::refresh_after_change() {
    std::function<void()> now = life_.guard(std::function<void()>([app = this] {
        if (app->exists()) app->refresh_now();
    }));
    return [app = this, q = q, now = std::move(now)] {
        if (in_background_work) {
            q->post([app] { app->refresh_now(); });
        } else {
            now();
        }
    };
}

void App::front() {
    try {
        tk_.call({"wm", "deiconify", "."});
        tk_.call({"raise", "."});
        tk_.call({"wm", "attributes", ".", "-topmost", 1});
        later(TOPMOST_MS, [this] {
            try {
                tk_.call({"wm", "attributes", ".", "-topmost", 0});
            } catch (const tk::TkError&) {
            }
        });
        tk_.call({"focus", "-force", "."});
    } catch (const tk::TkError&) {
        // The window is going away: the box that follows needs no window in front.
    }
}

// A box that was open while the window went ends with Tk's error about the vanished
// application; that answer is "no", and nothing more is said of it.
template <typename F>
auto App::modal(F box) {
    try {
        return box();
    } catch (const tk::TkError&) {
        if (exists()) throw;
        return decltype(box())();
    }
}

void App::error(const std::string& text) {
    front();
    modal([&] { dialogs_.message(MessageKind::error, text); });
}

void App::info(const std::string& text) {
    front();
    modal([&] { dialogs_.message(MessageKind::info, text); });
}

bool App::ask(const std::string& text) {
    return modal([&] { return dialogs_.ask(text); });
}

void App::error_in(const std::string& owner, const std::string& text) {
    modal([&] { dialogs_.error_in(owner, text); });
}

void App::status(const std::string& text) {
    tk_.call({bar, "configure", "-text", "  " + text});
}

void App::toast(const std::string& text) {
    status(text);
    later(TOAST_MS, [this, text] {
        if (strip(tk_.call({bar, "cget", "-text"}).text()) == text) status("");
    });
}

}  // namespace kestrelink::gui
