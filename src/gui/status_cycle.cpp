// The window's link to the service of this computer: the status fetched every 3 s and rendered
// into the header and the tabs, the banner while the service does not answer, and the three
// elevated service actions.
#include <fmt/format.h>

#include "client/elevation.h"
#include "commands/service_control.h"
#include "common/constants.h"
#include "gui/app.h"
#include "gui/find_tab.h"
#include "gui/log_tab.h"
#include "gui/look.h"
#include "net/adapters.h"
#include "platform/environment.h"
#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink::gui {

namespace {

constexpr int TICK_MS = 3000;

// What a fetch found: the snapshot when the service answered; else whether its task is
// installed and this computer's own adapters. Those two are asked here, on the worker: the task
// query waits for a child process, which would hold the window up at every tick while the
// service is down.
struct Fetched {
    std::optional<ServiceStatus> st;
    bool installed = false;
    std::vector<AdapterEntry> adapters;
};

Fetched fetch_status(const ServiceClient& service) {
    Fetched found;
    try {
        // A reply that is no object is no snapshot: nothing of it could be shown.
        found.st = service.status();
        if (found.st) return found;
    } catch (...) {
    }
    found.installed = service_installed();
    found.adapters = adapters();
    return found;
}

std::string selected_tab(tk::Interp& tk, const std::string& nb) {
    return tk.call({nb, "select"}).text();
}

}  // namespace

void App::refresh_now() {
    run_bg<Fetched>([service = service] { return fetch_status(*service); },
                    [this](Fetched& r) {
                        if (r.st) return done(r.st);
                        service_installed = r.installed;
                        adapters = std::move(r.adapters);
                        done(std::nullopt);
                    });
}

void App::done(const std::optional<ServiceStatus>& st) {
    last_status = st;
    if (st) {
        adapters = st->adapters;
        settings = st->settings;
    }
    _render(st);
    if (first_) {
        first_ = false;
        if (!st && !service_installed && !start_tab_) {
            tk_.call({nb, "select", find_tab->path()});
            find_tab->scan();
        }
    }
}

void App::tick() {
    if (selected_tab(tk_, nb) != find_tab->path()) refresh_now();
    later(TICK_MS, [this] { tick(); });
}

void App::tab_changed() {
    if (selected_tab(tk_, nb) == log_tab->path()) log_tab->load_log();
}

void App::_render(const std::optional<ServiceStatus>& st) {
    const std::string host_text = st && !st->host.empty() ? st->host : platform::env_text("COMPUTERNAME");
    tk_.call({head_sub, "configure", "-text", host_text + " · версия " + VERSION});

    for (const std::string& chip : tk_.call({"winfo", "children", chips}).items())
        tk_.call({"destroy", chip});
    for (const AdapterEntry& a : adapters) {
        const std::string label = adapter_label(a);
        const char* background = a.vpn ? VPN_C : CHIP;
        for (const AdapterAddress& address : a.addresses) {
            const std::string chip = tk_.new_path(chips);
            tk_.call({"label", chip, "-text", " " + address.ip + " · " + label + " ", "-background", background,
                      "-foreground", "white", "-font", FONT_S});
            tk_.call({"pack", chip, "-side", "left", "-padx", 3, "-pady", 12});
        }
    }

    status_.notify(st);
}

ServiceButton service_button(App& app) {
    App* a = &app;
    if (app.service_installed) return {"Запустить", [a] { a->start_service(); }};
    return {"Включить раздачу", [a] { a->enable_service(); }};
}

void App::start_service() {
    service_action("--start-service", "Запускаю службу…", 3000);
}

void App::enable_service() {
    service_action("--install-service", "Включаю раздачу…", 3000);
}

void App::disable_service() {
    if (!ask("Выключить раздачу? Принтеры этого компьютера перестанут быть сетевыми, пока раздачу не включат "
             "снова.") ||
        !exists())
        return;
    service_action("--uninstall-service", "Раздача выключена", 1500);
}

void App::service_action(const char* option, const char* toast, int refresh_ms) {
    run_bg(
        [option] {
            const auto [exe, args] = _cmd(option);
            const int64_t code = run_elevated(exe, args);
            // A declined prompt or a failed command is told as it is, not toasted as done.
            if (code == -1) throw RuntimeError("нужны права администратора — действие отменено");
            if (code != 0) throw RuntimeError(fmt::format("команда завершилась с кодом {}", code));
            return Json();
        },
        [this, refresh_ms](const Json&) { later(refresh_ms, [this] { refresh_now(); }); }, nullptr, toast);
}

}  // namespace kestrelink::gui
