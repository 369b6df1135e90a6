#include "app/serve.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/service_log.h"
#include "common/config.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "common/panel_port_file.h"
#include "net/adapters.h"
#include "net/responder.h"
#include "panel/http_server.h"
#include "panel/panel.h"
#include "platform/console.h"
#include "platform/descriptors.h"
#include "platform/log_file.h"
#include "platform/owner_alone.h"
#include "platform/settings_hold.h"
#include "platform/share_modes.h"
#include "platform/threads.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/lasting.h"
#include "util/log.h"

namespace kestrelink {

namespace {

std::string adapter_addresses(const AdapterEntry& a) {
    std::string out;
    for (const auto& addr : a.addresses) {
        if (!out.empty()) out += ", ";
        out += addr.ip + "/" + std::to_string(addr.prefix);
    }
    return out;
}

}  // namespace

int serve(RoleFolder& role) {
    const OwnFolder& data = role.hold(start_service_log(true)).files();
    // Before the service object sizes its bound on connections from it.
    platform::raise_descriptor_limit();

    // Before the settings are read: a command changing them now is waited for, and none changes
    // them while the service runs (platform/settings_hold.h).
    static Lasting<platform::SettingsHold> settings_hold(platform::SettingsHold::service(data, CONFIG_LOCK_FILE));

    // The configuration, the service object and the panel live until the process ends: the
    // detached worker threads use them to the last moment, so they are never destroyed.
    static Lasting<Config> cfg_store(data, CONFIG_FILE);
    Config& cfg = cfg_store.get();
    // A config.json the system refused to read (held or locked by another program) is whole as
    // far as anyone knows: on the defaults the service would share every new printer with every
    // address (allow_from empty) and forget the folders, so it ends at once with the read's
    // error (code 3), also when it would have nothing to save.
    if (cfg.refused()) log_error("Служба не запущена: настройки из {} не прочитаны", cfg.path);
    cfg.throw_if_refused();
    // Where any reader's handle that does not share deletion refuses every save (Windows), a
    // config.json an earlier version left readable to all becomes the program's roles' alone now,
    // before anyone holds it (common/config.h); the window reads the published port instead.
    if (platform::READERS_HOLD_NAMES) {
        std::lock_guard guard(cfg.lock);
        try {
            platform::give_to_owner_alone(data.place(CONFIG_FILE), true);
        } catch (const std::exception& e) {
            log_warning("{} могут читать все, сохранения может держать чужая программа: {}", cfg.path, e.what());
        }
    }
    static Lasting<Kestrelink> app_store(cfg, data);
    Kestrelink& app = app_store.get();
    app.refresh_printers();

    // A whole number (the reader stands in the default for anything else), of any size: one out
    // of range is no socket failure and leaves serve like any other error.
    const Json port_setting = setting(cfg, "panel_port");
    const long long port = to_int_saturating(port_setting);
    if (port < 0 || port > 65535) throw ValidationError("panel_port вне 0…65535: " + json_text(port_setting));

    DualStackServer* server = nullptr;
    try {
        static Lasting<DualStackServer> server_store(static_cast<uint16_t>(port), Panel::handler(&app),
                                                     &app.connection_limits());
        server = &server_store.get();
    } catch (const OsError& e) {
        log_error("Панель на порту {} не открылась ({}). Возможно, {} уже запущен.", json_text(port_setting), e.what(),
                  APP);
        return 1;
    }

    log_info("{} {} запущен. Панель: http://{}:{}/", APP, VERSION, local_ipv4s().front(), json_text(port_setting));
    publish_panel_port(data.place(PANEL_PORT_FILE), port);
    for (const auto& a : adapters()) {
        log_info("Адаптер «{}»{}: {}", a.name, a.vpn ? " (VPN)" : "", adapter_addresses(a));
    }

    app.reconcile();

    start_daemon("watcher", [&app] { app.watcher(); });
    int udp_port = discovery_port();
    start_daemon("discovery", [&app, udp_port] {
        responder([&app](const std::string& ip) { return app.discovery_info(ip); }, app.stop(), true, udp_port);
    });
    start_daemon("updates", [&app] { app.update_loop(); });
    start_daemon("folders", [&app] { app.folders.loop(app.stop()); });

    static std::atomic<bool> interrupted{false};
    platform::console().set_interrupt_handler([server] {
        interrupted = true;
        server->shutdown();
    });
    try {
        server->serve_forever(std::chrono::seconds(1));
    } catch (...) {
        app.stop().set();
        throw;
    }
    if (interrupted) {
        log_info("Остановлен");
        app.stop().set();
        return 0;
    }
    app.stop().set();
    throw RuntimeError("цикл панели закончился без причины");
}

}  // namespace kestrelink
