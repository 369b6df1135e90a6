#pragma once
// The main window: the Tk root window "." with its header band, the notebook of the five tabs and
// the status bar, and what every tab shares — the client of the local service, the window
// settings, the work queue, the last status snapshot and what follows from it. One per window
// process, made and used on the window thread only.
//
//   tk::Interp tk;
//   App app(tk, "find");                 // the tab «Найти в сети», a scan 400 ms later
//   app.run_bg([service = app.service] { service->refresh_printers(); },
//              [] { ... },               // on the window thread, after the toast
//              nullptr, "Список обновлён");
//   tk.main_loop();
//
// Threads: work given to run_bg runs on a background thread and reaches the window only
// through the queue `q`, which the window drains every 100 ms. Work captures values and the
// shared services (service, gui, q), never a widget or a tab: the window may close while work
// runs, and closing waits for nothing. A completion may capture the App; one that captures a
// tab, a card or a dialog is given with that object's Lifetime (the forms of run_bg and later
// that take an owner) and is dropped once the object is gone. The queue, the client and the
// settings record are shared with the work that holds them and outlive the window; what is
// posted after the window went is dropped and never runs.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/gui_settings.h"
#include "common/service_status.h"
#include "gui/api.h"
#include "gui/dialogs.h"
#include "gui/find_services.h"
#include "gui/lifetime.h"
#include "gui/listeners.h"
#include "gui/service_client.h"
#include "gui/ui_queue.h"
#include "gui/workers.h"
#include "tk/interp.h"
#include "tk/key_codes.h"
#include "tk/owner.h"
#include "tk/timers.h"
#include "util/json.h"

namespace kestrelink::gui {

class LocalTab;
class FoldersTab;
class FindTab;
class LogTab;
class SettingsTab;

// What the window takes from the world; tests put their own in. Empty members take the
// program's own: the interpreter's timers, daemon threads, Tk's message boxes, an Api on
// CONFIG_PATH(), this display's key codes.
struct AppWorld {
    tk::Timers* timers = nullptr;
    Workers* workers = nullptr;
    Dialogs* dialogs = nullptr;
    std::shared_ptr<const Api> api;
    std::shared_ptr<FindServices> finder;
    std::string gui_settings = GUI_SETTINGS();
    std::optional<tk::KeyCodes> key_codes;
};

class App;

}  // namespace kestrelink::gui

namespace kestrelink::test {
class AppProbe;
}

namespace kestrelink::gui {

// The button of a banner over a tab that needs the service: «Запустить» running start_service
// when the service's task is installed, else «Включить раздачу» running enable_service.
struct ServiceButton {
    const char* caption;
    std::function<void()> run;
};
ServiceButton service_button(App& app);

// The command line that relaunches this program with the one option `action`.
std::pair<std::string, std::vector<std::string>> _cmd(const std::string& action);

class App {
public:
    // What background work returns: any JSON value. A map whose "ok" is exactly false is a
    // failure, with its "error" text (or "не получилось") as the failure's text.
    using Work = std::function<Json()>;
    using Ok = std::function<void(const Json&)>;
    // The error that work threw, or a RuntimeError with the text of an "ok": false result.
    using Err = std::function<void(const std::exception&)>;

    // Builds the window on `tk`'s main window, on the thread that will run the event loop, and
    // starts its timers. `start_tab` "find", "log", "settings" or "folders" selects that tab
    // ("find" also scans 400 ms later); anything else leaves «Мои принтеры». Errors pass to the
    // caller (the service's task query that cannot start, a tab that fails, TkError).
    explicit App(tk::Interp& tk, std::optional<std::string> start_tab = std::nullopt, AppWorld world = {});
    // Closes the queue: nothing posted runs any more. The widgets stay with the interpreter.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    tk::Interp& tk() const { return tk_; }

    // What the tabs share, in the order the constructor makes them.
    std::shared_ptr<GuiSettings> gui;
    std::shared_ptr<UiQueue> q;
    // The service of this computer; a request that changed it brings a new status.
    std::shared_ptr<const ServiceClient> service;
    std::shared_ptr<FindServices> finder;  // the scan and the printers of other computers
    std::vector<AdapterEntry> adapters;
    ShownSettings settings;
    std::optional<ServiceStatus> last_status;
    std::vector<std::string> local_drivers;
    bool service_installed = false;

    // The work queue and the window's reports (window thread unless said otherwise).
    void post_ui(std::function<void()> fn);  // any thread
    // Starts `work` on a background thread of its own and returns at once. On success: toast
    // `msg` (unless empty), then `ok`. On failure: the log record "Окно: <text>" (ERROR), then
    // `err` or the error box, then an empty status bar.
    void run_bg(Work work, Ok ok = nullptr, Err err = nullptr, const std::string& msg = "");
    // The same for work that returns nothing: `ok` runs after the toast.
    template <typename F>
    requires std::is_void_v<std::invoke_result_t<F&>>
    void run_bg(F work, std::function<void()> ok = nullptr, Err err = nullptr, const std::string& msg = "") {
        start_bg(
            [work = std::move(work), ok = std::move(ok)]() mutable -> std::function<void()> {
                work();
                return [ok] {
                    if (ok) ok();
                };
            },
            std::move(err), msg);
    }
    // The same for work that returns any value: `ok` gets it on the window thread, moved there
    // whole, never packed into JSON. Only the JSON form judges an "ok": false map a failure.
    template <typename T>
    void run_bg(std::function<T()> work, std::function<void(T&)> ok = nullptr, Err err = nullptr,
                const std::string& msg = "") {
        start_bg(
            [work = std::move(work), ok = std::move(ok)]() -> std::function<void()> {
                auto result = std::make_shared<T>(work());
                return [ok, result] {
                    if (ok) ok(*result);
                };
            },
            std::move(err), msg);
    }
    // The forms above for a completion that belongs to `owner` (a tab, a card, a dialog): `ok`
    // and `err` are dropped once `owner` is gone. The toast `msg`, the log record and, without
    // `err`, the error box are the window's and come all the same.
    void run_bg(const Lifetime& owner, Work work, Ok ok, Err err = nullptr, const std::string& msg = "") {
        run_bg(std::move(work), owner.guard(std::move(ok)), owner.guard(std::move(err)), msg);
    }
    template <typename F>
    requires std::is_void_v<std::invoke_result_t<F&>>
    void run_bg(const Lifetime& owner, F work, std::function<void()> ok, Err err = nullptr,
                const std::string& msg = "") {
        run_bg(std::move(work), owner.guard(std::move(ok)), owner.guard(std::move(err)), msg);
    }
    template <typename T>
    void run_bg(const Lifetime& owner, std::function<T()> work, std::function<void(T&)> ok, Err err = nullptr,
                const std::string& msg = "") {
        run_bg<T>(std::move(work), owner.guard(std::move(ok)), owner.guard(std::move(err)), msg);
    }
    void error(const std::string& text);  // modal
    void info(const std::string& text);   // modal
    Dialogs& dialogs() const { return dialogs_; }
    bool ask(const std::string& text);  // modal yes/no question; true for yes
    // A modal error box over the dialog window `owner`: input the dialog refuses.
    void error_in(const std::string& owner, const std::string& text);
    // False once the window has been destroyed (closed by the user, or by an update): code that
    // ran a modal box asks before it touches the window again.
    bool exists() const { return own_.widget_exists(); }
    // `fn` on the window timer `ms` later, unless the window (or the window object) is gone by then.
    void later(int ms, std::function<void()> fn);
    // The same for `fn` that belongs to `owner`: nothing once `owner` is gone.
    void later(const Lifetime& owner, int ms, std::function<void()> fn) { later(ms, owner.guard(std::move(fn))); }
    void status(const std::string& text);
    // status(text), cleared 6 s later when the bar still shows it (blanks around it aside).
    void toast(const std::string& text);

    // The window tells whoever asked what changed: every status fetched (none when the
    // service did not answer), the printers installed here, the drives connected here (a drive
    // connected, disconnected or connected again), the saved drives of the window settings. The
    // listeners run on the window thread in the order they asked, as long as their Subscription
    // is kept.
    using StatusListeners = Listeners<const std::optional<ServiceStatus>&>;
    StatusListeners::Subscription on_status(std::function<void(const std::optional<ServiceStatus>&)> fn);
    Listeners<>::Subscription on_installed(std::function<void()> fn);
    Listeners<>::Subscription on_drives(std::function<void()> fn);
    Listeners<>::Subscription on_mounts(std::function<void()> fn);
    void installed_changed();
    void drives_changed();
    void mounts_changed();

    // The status cycle: a fetch of the service's status in the background, rendered on the
    // window thread as it arrives (none: the service does not answer), every 3 s while any tab
    // but «Найти в сети» is shown.
    void refresh_now();
    void _render(const std::optional<ServiceStatus>& st);
    // The service run elevated with "--start-service", "--install-service" or, after a yes,
    // "--uninstall-service". Exit code 0: a toast and a refresh 3 s (1.5 s) later; else the
    // error box. Each returns at once.
    void start_service();
    void enable_service();
    void disable_service();

private:
    friend class test::AppProbe;

    // Runs every queued callable, also those posted meanwhile; a callable that throws ends the
    // pass (reported like a timer's failure) and the rest wait for the next. Again 100 ms later.
    void pump();
    // Restores, raises and focuses the window, topmost for 300 ms; toolkit errors end it quietly.
    void front();
    // A fetch unless «Найти в сети» is shown; again 3 s later.
    void tick();
    // The log is loaded anew whenever its tab is selected.
    void tab_changed();
    template <typename F>
    auto modal(F box);
    // Runs `work` on a background thread; what it returns runs on the window thread after the
    // toast `msg`, what it throws goes to `err` (or the error box) as run_bg says.
    void start_bg(std::function<std::function<void()>()> work, Err err, const std::string& msg);
    // What the client runs after a request that changed the service: a new status, fetched now
    // when the request ran on the window thread, else once the window thread takes it from the
    // queue. Nothing after the window went.
    ServiceClient::Changed refresh_after_change();
    // Without a status, `service_installed` and `adapters` hold what the fetch found instead.
    void done(const std::optional<ServiceStatus>& st);
    void service_action(const char* option, const char* toast, int refresh_ms);
    void build_header();
    void build_tabs();
    void select_start_tab();

    // The window's own parts, made by the constructor; the tabs share none of them.
    std::string head_sub;  // a label: host name and version
    std::string chips;     // a frame at the right end of the header
    std::string nb;        // the notebook
    std::unique_ptr<LocalTab> local_tab;
    std::unique_ptr<FoldersTab> folders_tab;
    std::unique_ptr<FindTab> find_tab;
    std::unique_ptr<LogTab> log_tab;
    std::unique_ptr<SettingsTab> set_tab;
    std::string bar;  // the status bar label

    tk::Interp& tk_;
    tk::Timers& timers_;
    Workers& workers_;
    std::unique_ptr<Dialogs> own_dialogs_;
    Dialogs& dialogs_;
    tk::KeyCodes key_codes_;
    tk::Owner own_;
    StatusListeners status_;
    Listeners<> installed_;
    Listeners<> drives_;
    Listeners<> mounts_;
    bool first_ = true;  // no status has arrived yet
    std::optional<std::string> start_tab_;
    // Last, so that it goes first: the window's own timers and callbacks stop before anything
    // they touch is destroyed.
    Lifetime life_;
};

}  // namespace kestrelink::gui
