/*
 * Builds the settings tab's widgets once, then redraws them from each status snapshot the App
 * announces. Clicks read Tk state on the window thread and hand the slow work to run_bg, whose
 * workers get copies of what they need. The App's last status decides the route of a check or an
 * install: through the service while it answers, else through the tab's own updater. A local
 * install runs in two background jobs, the download and then the verified, elevated start.
 */
#include "gui/settings_tab.h"

#include <fmt/format.h>

#include "client/elevation.h"
#include "gui/app.h"
#include "gui/look.h"
#include "gui/settings_view.h"
#include "platform/elevation.h"
#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink::gui {

namespace {

constexpr int CLOSE_AFTER_INSTALL_MS = 8000;

// The key serves three times: as the setting's name, as the key in `vars` and as the end of the
// checkbutton's widget path.
struct Switch {
    const char* key;
    const char* text;
};
constexpr Switch SHARING[] = {
    {"auto_share_new", "Новые подключённые принтеры сразу делать сетевыми"},
    {"discovery", "Отвечать на поиск Kestrelink с других компьютеров (UDP 9199)"},
    {"share_drivers", "Отдавать драйверы принтеров другим компьютерам при установке"},
    {"lpd_enabled", "LPD-сервер (порт 515) — для Linux, macOS и роутеров"},
};
constexpr Switch AUTO_UPDATE{"auto_update", "Устанавливать обновления автоматически"};

// A ttk::checkbutton stores 1 or 0 in its variable by default, so the text is compared with "1".
bool on(const tk::Var& v) {
    return v.get() == "1";
}

}  // namespace

SettingsTab::SettingsTab(const std::string& master, App& app, const std::string& feed, const std::string& public_key,
                         const std::string& dir)
    : app(app), path_(app.tk().new_path(master)), own_(app.tk()) {
    tk::Interp& tk = app.tk();
    tk.call({"frame", path_, "-background", BG});
    // Shared by the headings and the grey labels at the end, which keeps their paths unique: the
    // four headings become .h0 to .h3, the two labels .f4 and .f5.
    int n = 0;
    // Each element under the one before it, 16 px from the left.
    auto place = [&](const std::string& w, std::initializer_list<tk::Arg> extra = {}) {
        std::vector<tk::Arg> args = {"pack", w, "-padx", 16, "-anchor", "w"};
        args.insert(args.end(), extra);
        tk.call(args);
    };
    auto heading = [&](const char* text) {
        const std::string h = path_ + ".h" + std::to_string(n++);
        tk.call({"label", h, "-text", text, "-font", FONT_B, "-background", BG});
        // A two-element list gives pack separate paddings, 14 px above the heading and 2 px below.
        place(h, {"-pady", tk::Arg::list({14, 2})});
    };
    auto switch_for = [&](const Switch& s, int pady) {
        // The reference is good only within this call: a later emplace_back may move the vector's
        // elements. The click command therefore captures the key, not the variable.
        const tk::Var& v = vars.emplace_back(s.key, own_.var("0")).second;
        const std::string box = path_ + ".s_" + s.key;
        tk.call({"ttk::checkbutton", box, "-text", s.text, "-variable", v.name(), "-command",
                 own_.command([this, key = std::string(s.key)] { set(key); })});
        place(box, {"-pady", pady});
    };

    heading("Служба");
    const std::string row = path_ + ".svc";
    tk.call({"frame", row, "-background", BG});
    tk.call({"pack", row, "-fill", "x", "-padx", 16});
    svc = row + ".text";
    tk.call({"label", svc, "-text", "…", "-font", FONT, "-background", BG});
    tk.call({"pack", svc, "-side", "left"});
    svc_btn = row + ".btn";
    // The button keeps this one command for good. It looks up svc_action_ at the click, so
    // update_from can swap the action without configuring a new command, and an empty action does
    // nothing.
    tk.call({"ttk::button", svc_btn, "-text", "", "-command", own_.command([this] {
                 if (svc_action_) svc_action_();
             })});
    tk.call({"pack", svc_btn, "-side", "left", "-padx", 10});

    heading("Раздача принтеров");
    for (const Switch& s : SHARING)
        switch_for(s, 1);

    heading("Адреса этого компьютера");
    addrs = path_ + ".addrs";
    tk.call({"label", addrs, "-text", "", "-font", tk::Font{"Consolas", 10}, "-background", BG, "-justify", "left"});
    place(addrs);
    const std::string hint = path_ + ".hint";
    tk.call({"label", hint, "-text",
             "Клиенты за VPN находят этот компьютер по его адресу в VPN. Если сеть VPN большая (больше /20), "
             "впишите этот адрес на клиенте в поле «Ещё искать в».",
             "-font", FONT_S, "-foreground", MUTED, "-background", BG, "-wraplength", 820, "-justify", "left"});
    place(hint);

    heading("Обновления");
    upd = path_ + ".upd";
    tk.call({"label", upd, "-text", "", "-font", FONT, "-background", BG, "-justify", "left"});
    place(upd);
    switch_for(AUTO_UPDATE, 2);
    const std::string buttons = path_ + ".buttons";
    tk.call({"frame", buttons, "-background", BG});
    tk.call({"pack", buttons, "-fill", "x", "-padx", 16, "-pady", 4});
    tk.call({"ttk::button", buttons + ".check", "-text", "Проверить сейчас", "-command",
             own_.command([this] { check(); })});
    tk.call({"pack", buttons + ".check", "-side", "left"});
    inst_btn = buttons + ".install";
    tk.call(
        {"ttk::button", inst_btn, "-text", "Установить обновление", "-command", own_.command([this] { install(); })});
    tk.call({"pack", inst_btn, "-side", "left", "-padx", 8});

    // The built-in feed, whatever feed the service is configured with.
    for (const std::string& text :
         {std::string("Полка обновлений: ") + FEED + "/", "Настройки и журналы службы: " + DATA_DIR()}) {
        const std::string label = path_ + ".f" + std::to_string(n++);
        tk.call({"label", label, "-text", text, "-font", FONT_S, "-foreground", MUTED, "-background", BG});
        place(label);
    }

    // Shared, because the workers of check() and the install steps copy the pointer and so keep
    // the updater alive for as long as they run.
    local_upd = std::make_shared<Updater>(VERSION, dir, feed, public_key);
    // Subscribed last: update_from uses the widget paths, the switches and local_upd, so all of
    // them must be set before a snapshot can arrive.
    status_sub_ = app.on_status([this](const std::optional<ServiceStatus>& st) { update_from(st); });
}

// The App stores its adapters, and without an answer service_installed too, before it announces a
// status, so the values read from it here belong to the same fetch as `st`.
void SettingsTab::update_from(const std::optional<ServiceStatus>& st) {
    tk::Interp& tk = app.tk();
    const ServiceLine line = service_line(st, app.service_installed);
    tk.call({svc, "configure", "-text", line.text, "-foreground", line.colour});
    tk.call({svc_btn, "configure", "-text", line.caption});
    switch (line.action) {
        case ServiceAction::disable:
            svc_action_ = [this] { app.disable_service(); };
            break;
        case ServiceAction::start:
            svc_action_ = [this] { app.start_service(); };
            break;
        case ServiceAction::enable:
            svc_action_ = [this] { app.enable_service(); };
            break;
        case ServiceAction::none:
            svc_action_ = nullptr;
            break;
    }

    // Without a snapshot the switches keep their last positions. A key the service's settings lack
    // is evaluated as null.
    if (st) {
        for (const auto& [key, v] : vars) {
            const bool wanted = truthy(st->settings.value(key).value_or(nullptr));
            // Only a change is written, so a variable's watchers see nothing on an equal render.
            if (on(v) != wanted) v.set(wanted ? "1" : "0");
        }
    }

    tk.call({addrs, "configure", "-text", address_lines(app.adapters)});

    const UpdateState source = update_source(st, local_upd->shown_state());
    const UpdateText text = update_text(source);
    tk.call({upd, "configure", "-text", text.text, "-foreground", text.colour});
    // An unset `available` counts as false, so the button is enabled only when the state shown
    // explicitly reports an update.
    tk.call({inst_btn, "state", source.available.value_or(false) ? "!disabled" : "disabled"});
}

// Tk changes a checkbutton's variable before it runs the command, so the value read here is
// already the new one. It is read on the window thread and the worker gets a copy.
void SettingsTab::set(const std::string& key) {
    bool value = false;
    for (const auto& [k, v] : vars)
        if (k == key) value = on(v);
    app.run_bg([service = app.service, key, value] { service->set_setting(key, value); }, nullptr, nullptr,
               "Сохранено");
}

void SettingsTab::check() {
    // With no last status the window's own updater checks. The redraw then passes no snapshot,
    // which makes update_source pick the updater's state.
    if (app.last_status) {
        app.run_bg([service = app.service] { service->check_update(); });
        return;
    }
    // The updater records every outcome in its state, which the redraw shows.
    app.run_bg(
        life_,
        [upd = local_upd] {
            // Nothing is passed on through the result; the empty Json only satisfies run_bg's
            // callback.
            upd->check();
            return Json();
        },
        [this](const Json&) { update_from(std::nullopt); });
}

// The order of the two tests matters: the window can be closed while the question is open, so its
// existence is checked after the answer and before anything is started.
void SettingsTab::install() {
    if (!app.ask("Установить обновление? Kestrelink перезапустится, печать прервётся примерно на минуту.") ||
        !app.exists())
        return;
    if (app.last_status) {
        app.run_bg([service = app.service] { service->install_update(); }, nullptr, nullptr,
                   "Обновление устанавливается — окно закроется");
        // The service stops for the installer whatever this window hears back.
        app.later(life_, CLOSE_AFTER_INSTALL_MS, [this] { close_window(); });
        return;
    }
    // Two steps, so the installer is checked once more right before it starts with full rights.
    app.run_bg<std::string>(
        life_, [upd = local_upd] { return upd->download(); },
        [this](std::string& installer) { run_installer(installer); });
}

// Runs on after the download with the installer's path. Verifying and starting share one worker
// job, so a mismatch throws before anything is run. Exit codes 0 and 259 lead to close_window; a
// code of 5, say, throws with the 5 in its text, and the window stays.
void SettingsTab::run_installer(const std::string& installer) {
    app.run_bg(
        life_,
        [upd = local_upd, installer] {
            if (!upd->verified(installer)) throw RuntimeError("скачанный файл не сходится с манифестом");
            const int64_t code = run_elevated(installer, {"/SILENT", "/autoupdate=1"});
            if (code == -1) throw RuntimeError("нужны права администратора — обновление отменено");
            // 259: the wait ran out while the installer goes on; it replaces this program.
            if (code != 0 && code != platform::kStillActive)
                throw RuntimeError(fmt::format("установщик завершился с кодом {}", code));
            return Json();
        },
        [this](const Json&) { close_window(); }, nullptr, "Устанавливаю обновление…");
}

// The timer or the installer's end may come after the user has closed the window, hence the test.
// Destroying "." takes down every widget with it.
void SettingsTab::close_window() {
    if (app.exists()) app.tk().call({"destroy", "."});
}

}  // namespace kestrelink::gui
