/*
 * Builds the main window on the Tk root and wires together what the tabs share. The constructor
 * first fills the shared members (settings, queue, service client, finder), then makes the header,
 * the notebook with its tabs and the status bar, and last starts the queue pump and the status
 * cycle. Tabs receive the App itself, so whatever they read from it must be set before build_tabs
 * runs. Changes spread through listener lists: a tab subscribes with an on_ method and the
 * matching notifier runs the callbacks. Delayed work goes through later, which drops it once the
 * window is gone.
 */
#include "gui/app.h"

#include <filesystem>

#include "commands/service_control.h"
#include "gui/ctrl_keys.h"
#include "gui/find_tab.h"
#include "gui/folders_tab.h"
#include "gui/local_tab.h"
#include "gui/log_tab.h"
#include "gui/look.h"
#include "gui/settings_tab.h"
#include "platform/self.h"
#include "util/file_open.h"

namespace kestrelink::gui {

namespace {

constexpr const char* TITLE = "Kestrelink — сетевые принтеры и папки";

// The icon beside the program, for this window and every dialog made later. Tk refuses a file
// that is missing or no icon (on X11 every .ico); its own icon stays then.
void set_icon(tk::Interp& tk) {
    const auto icon = path_from_utf8(platform::self().executable_path()).parent_path() / "kestrelink.ico";
    try {
        tk.call({"wm", "iconbitmap", ".", "-default", utf8_of(icon)});
    } catch (const tk::TkError&) {
    }
}

}  // namespace

// The action goes after whatever arguments self_cmd already gives, so those stay in front of it.
std::pair<std::string, std::vector<std::string>> _cmd(const std::string& action) {
    auto [exe, args] = self_cmd();
    args.push_back(action);
    return {exe, args};
}

// The initializers rely on the member order in the header: own_dialogs_ is declared before
// dialogs_, so the reference can bind to the object just made when the caller supplied none. With
// supplied dialogs own_dialogs_ stays null and the caller's object must outlive the App, as must
// supplied timers and workers, which are held by reference too.
App::App(tk::Interp& tk, std::optional<std::string> start_tab, AppWorld world)
    : tk_(tk),
      timers_(world.timers ? *world.timers : static_cast<tk::Timers&>(tk)),
      workers_(world.workers ? *world.workers : daemon_workers()),
      own_dialogs_(world.dialogs ? nullptr : tk_dialogs(tk)),
      dialogs_(world.dialogs ? *world.dialogs : *own_dialogs_),
      key_codes_(world.key_codes ? *world.key_codes : tk::key_codes(tk)),
      own_(tk, ".") {
    tk.call({"wm", "title", ".", TITLE});
    tk.call({"wm", "geometry", ".", "1040x720"});
    tk.call({"wm", "minsize", ".", 860, 560});
    tk.call({".", "configure", "-background", BG});
    set_icon(tk);
    gui = std::make_shared<GuiSettings>(world.gui_settings);
    load_gui_settings(*gui);
    q = std::make_shared<UiQueue>();
    // Without a supplied Api one is made here, and it reads the panel port at this moment; a port
    // changed later is not noticed by this window.
    service = std::make_shared<const ServiceClient>(world.api ? world.api : std::make_shared<const Api>(),
                                                    refresh_after_change());
    finder = world.finder ? world.finder : program_find_services();
    adapters.clear();
    settings = ShownSettings{};
    last_status.reset();
    local_drivers.clear();
    // A child process waited for here, before the window shows: the first render needs it.
    service_installed = kestrelink::service_installed();
    _style(tk);
    // The arguments come in the order of the bind script below: 0 is %K (keysym), 1 is %k (key
    // code), 2 is %W (widget path). The widget's class has to be asked for, since the event
    // carries only its path. With no event to substitute the key press goes on untouched;
    // otherwise the substitute is generated on the same widget and the original is stopped.
    const std::string ctrl_key = own_.command([this](const tk::Args& a) {
        const std::string& widget = a.at(2);
        const std::string cls = tk_.call({"winfo", "class", widget}).text();
        const auto event = _ctrl_keys_any_layout({a.at(0), std::stol(a.at(1)), cls}, key_codes_);
        if (!event) return tk::Flow::go_on;
        tk_.call({"event", "generate", widget, *event});
        return tk::Flow::stop;
    });
    // The leading "+" appends to the bindings that "all" already has for this key instead of
    // replacing them.
    tk.call({"bind", "all", "<Control-KeyPress>", "+" + tk.script({ctrl_key, "%K", "%k", "%W"})});
    build_header();
    nb = ".nb";
    tk.call({"ttk::notebook", nb});
    tk.call({"pack", nb, "-fill", "both", "-expand", 1});
    build_tabs();
    tk.call({"bind", nb, "<<NotebookTabChanged>>", own_.command([this] { tab_changed(); })});
    bar = ".bar";
    tk.call(
        {"label", bar, "-text", "", "-background", STATUS_BAR, "-foreground", INK, "-font", FONT_S, "-anchor", "w"});
    tk.call({"pack", bar, "-fill", "x", "-side", "bottom"});
    // Goes through later, so neither this nor the tick below fires before the event loop runs.
    later(100, [this] { pump(); });
    first_ = true;
    start_tab_ = std::move(start_tab);
    refresh_now();
    later(3000, [this] { tick(); });
    // Last, because it selects tabs by path and needs both the notebook and start_tab_ filled.
    select_start_tab();
}

// Runs before any member is destroyed; background work may still hold the queue through its shared
// pointer, and closing it keeps late posts from reaching a dead window.
App::~App() {
    q->close();
}

void App::build_header() {
    const std::string head = ".head";
    tk_.call({"frame", head, "-background", HEAD});
    tk_.call({"pack", head, "-side", "top", "-fill", "x"});
    const std::string name = head + ".name";
    tk_.call({"label", name, "-text", "Kestrelink", "-background", HEAD, "-foreground", "white", "-font",
              tk::Font{"Segoe UI Semibold", 16}});
    // The list gives uneven padding: 16 pixels to the left of the name, 8 to the right.
    tk_.call({"pack", name, "-side", "left", "-padx", tk::Arg::list({16, 8}), "-pady", 10});
    head_sub = head + ".sub";
    tk_.call({"label", head_sub, "-text", "", "-background", HEAD, "-foreground", HEAD_SUB, "-font", FONT});
    tk_.call({"pack", head_sub, "-side", "left"});
    chips = head + ".chips";
    tk_.call({"frame", chips, "-background", HEAD});
    tk_.call({"pack", chips, "-side", "right", "-padx", 12});
}

// Each tab is made as a child of the notebook before it is added. The order of captions is the
// order on screen, and the notebook selects the first one added, which is what shows when no start
// tab is named.
void App::build_tabs() {
    local_tab = std::make_unique<LocalTab>(nb, *this);
    folders_tab = std::make_unique<FoldersTab>(nb, *this);
    find_tab = std::make_unique<FindTab>(nb, *this);
    log_tab = std::make_unique<LogTab>(nb, *this);
    set_tab = std::make_unique<SettingsTab>(nb, *this);
    const std::pair<std::string, const char*> captions[] = {
        {local_tab->path(), "  Мои принтеры  "},         {folders_tab->path(), "  Папки  "},
        {find_tab->path(), "  Найти в сети  "},          {log_tab->path(), "  Журнал  "},
        {set_tab->path(), "  Настройки и обновления  "},
    };
    for (const auto& [tab, caption] : captions)
        tk_.call({nb, "add", tab, "-text", caption});
}

// An unknown name matches no branch and leaves the selection as it is.
void App::select_start_tab() {
    if (!start_tab_) return;
    const std::string& s = *start_tab_;
    if (s == "find") {
        tk_.call({nb, "select", find_tab->path()});
        later(400, [this] { find_tab->scan(); });
    } else if (s == "log") {
        tk_.call({nb, "select", log_tab->path()});
    } else if (s == "settings") {
        tk_.call({nb, "select", set_tab->path()});
    } else if (s == "folders") {
        tk_.call({nb, "select", folders_tab->path()});
    }
}

App::StatusListeners::Subscription App::on_status(std::function<void(const std::optional<ServiceStatus>&)> fn) {
    return status_.add(std::move(fn));
}

Listeners<>::Subscription App::on_installed(std::function<void()> fn) {
    return installed_.add(std::move(fn));
}

Listeners<>::Subscription App::on_drives(std::function<void()> fn) {
    return drives_.add(std::move(fn));
}

Listeners<>::Subscription App::on_mounts(std::function<void()> fn) {
    return mounts_.add(std::move(fn));
}

void App::installed_changed() {
    installed_.notify();
}

void App::drives_changed() {
    drives_.notify();
}

void App::mounts_changed() {
    mounts_.notify();
}

// Two checks cover two ways to end: the guard of life_ drops the call when the App object is gone,
// so `this` is not touched, and exists() skips it when the object still lives but its window was
// destroyed.
void App::later(int ms, std::function<void()> fn) {
    timers_.after(ms, life_.guard(std::function<void()>([this, fn = std::move(fn)] {
        if (exists()) fn();
    })));
}

}  // namespace kestrelink::gui
