// Keeping the listeners in line with Windows and the configuration: one RAW listener for every
// shared printer that Windows lists, one LPD listener while LPD is on, and the watcher that
// re-reads the printer list every 15 seconds.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "print/printer_sync.h"
#include "print/spooler.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {

namespace {

constexpr std::chrono::seconds WATCH_INTERVAL{15};
constexpr int BACKLOG = 16;

// A port setting as a number; one far out of range stays out of range instead of wrapping, and
// the log names the port as configured wherever an int holds it.
int port_of(const Json& v) {
    return static_cast<int>(std::clamp<long long>(to_int(v), INT_MIN, INT_MAX));
}

}  // namespace

std::shared_ptr<platform::Listener> _listen(int port) {
    // A port outside the range would otherwise wrap around to some unrelated port.
    if (port < 0 || port > 65535) throw os_error(EINVAL, std::to_string(port));
    return std::make_shared<platform::Listener>(static_cast<uint16_t>(port), BACKLOG);
}

void Kestrelink::refresh_printers() {
    std::shared_ptr<const std::vector<SpoolerEntry>> list;
    try {
        list = std::make_shared<const std::vector<SpoolerEntry>>(enum_printers());
    } catch (const std::exception& e) {
        log_error("Не получил список принтеров: {}", e.what());
        return;
    }
    printers.store(list);
    sync_printers(cfg, *list);
}

void Kestrelink::reconcile() {
    std::lock_guard serial(reconcile_lock);

    std::vector<std::pair<std::string, int>> want;  // in the order of the printers map
    const std::set<std::string> here = present();
    {
        std::lock_guard hold(cfg.lock);
        auto printers_it = cfg.data.find("printers");
        if (printers_it != cfg.data.end() && printers_it->is_object()) {
            for (auto& [name, settings] : printers_it->items()) {
                if (!settings.is_object() || !truthy(settings.value("enabled", Json(false)))) continue;
                if (!here.count(name)) continue;
                auto port = settings.find("port");
                if (port == settings.end()) throw LookupError::key("port");
                want.emplace_back(name, port_of(*port));
            }
        }
    }
    auto wanted_port = [&](const std::string& name) -> std::optional<int> {
        for (auto& [n, p] : want)
            if (n == name) return p;
        return std::nullopt;
    };

    // Every unwanted listener is closed before any is opened, so two printers that swap ports
    // never find their new port still taken by the other.
    const auto registered = raw_listeners;
    for (auto& [name, entry] : registered) {
        auto& [port, srv] = entry;
        if (wanted_port(name) == port) continue;
        srv->close();  // also wakes its accept loop, which then ends
        raw_listeners.erase(name);
        log_info("Закрыл порт {} («{}»)", port, name);
    }

    for (auto& [name, port] : want) {
        if (raw_listeners.count(name)) continue;
        std::shared_ptr<platform::Listener> srv;
        try {
            srv = _listen(port);
        } catch (const OsError& e) {
            log_error("Порт {} для «{}» не открылся: {}", port, name, e.what());
            continue;
        }
        threads.start("raw-" + std::to_string(port), [this, name = name, srv] { _raw_accept(name, srv); });
        raw_listeners[name] = {port, srv};
        log_info("«{}» доступен по сети: порт {} (RAW/JetDirect)", name, port);
    }

    bool lpd_on;
    Json lpd_port;
    {
        std::lock_guard hold(cfg.lock);
        lpd_on = truthy(cfg.data.value("lpd_enabled", Json(false)));
        lpd_port = cfg.data.value("lpd_port", Json(nullptr));
    }
    if (lpd_on && !lpd_sock) {
        // An open LPD listener stays on its port until LPD is switched off; only a closed one
        // reads the port setting.
        const int port = port_of(lpd_port);
        std::shared_ptr<platform::Listener> srv;
        try {
            srv = _listen(port);
        } catch (const OsError& e) {
            log_error("LPD-порт {} не открылся: {}", json_text(lpd_port), e.what());
            return;
        }
        threads.start("lpd", [this, srv] { _lpd_accept(srv); });
        lpd_sock = srv;
        lpd_port_open = port;
        log_info("LPD слушает порт {}", json_text(lpd_port));
    } else if (!lpd_on && lpd_sock) {
        lpd_sock->close();
        lpd_sock.reset();
        lpd_port_open = 0;
        log_info("LPD выключен");
    }
}

void Kestrelink::watcher() {
    while (!stop.wait(WATCH_INTERVAL)) {
        // An error of one cycle (a configuration that cannot be saved, a hand-edited entry that
        // reconciliation cannot read) must not end the watch: the next cycle may find it mended.
        try {
            const auto before = present();
            refresh_printers();
            if (present() != before) log_info("Список принтеров изменился");
            reconcile();
        } catch (const std::exception& e) {
            log_error("Проверка принтеров: {}", e.what());
        }
    }
}

}  // namespace kestrelink
