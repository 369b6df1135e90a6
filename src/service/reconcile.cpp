// Keeping the listeners in line with Windows and the configuration: one RAW listener for every
// shared printer that Windows lists, one LPD listener while LPD is on, and the watcher that
// re-reads the printer list every 15 seconds.
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/config_keys.h"
#include "common/config_read.h"
#include "common/printer_settings.h"
#include "print/printer_sync.h"
#include "print/spooler.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {

namespace {

constexpr std::chrono::seconds WATCH_INTERVAL{15};

}  // namespace

void Kestrelink::refresh_printers() {
    std::shared_ptr<const PrinterScan> scan;
    try {
        scan = std::make_shared<const PrinterScan>(enum_printers());
    } catch (const std::exception& e) {
        log_error("Не получил список принтеров: {}", e.what());
        return;
    }
    printers_.store(scan);
    sync_printers(cfg, scan->list);
}

void Kestrelink::reconcile() {
    listeners_.reconcile([this] { return wanted_listeners(); });
}

PrintListeners::Wanted Kestrelink::wanted_listeners() {
    PrintListeners::Wanted want;
    const std::set<std::string> here = present();
    const Json printers = printers_map(cfg);
    for (const auto& [name, settings] : printers.items()) {
        if (!settings.get<PrinterSettings>().enabled || !here.count(name)) continue;
        // The stored port itself, not the record's reading of it: a port a hand edit left out or
        // made into no number is told apart and named.
        auto port = settings.find(printer_keys::PORT);
        if (port == settings.end()) throw LookupError::key(printer_keys::PORT);
        try {
            want.raw.emplace_back(name, port_of(*port));
        } catch (const ValidationError&) {
            // A hand edit: the other printers still get their ports, and the entry stays as the
            // user wrote it. The watcher asks every 15 s, the log hears it once a run.
            std::lock_guard hold(cfg.lock);
            if (cfg.wrong_kind_logged.insert("printers/" + name + "/" + printer_keys::PORT).second)
                log_warning("Принтер «{}»: порт «{}» в config.json не число — порт не открыт", name, json_dump(*port));
        }
    }
    want.lpd = setting_flag(cfg, "lpd_enabled");
    want.lpd_port = setting(cfg, "lpd_port");
    return want;
}

void Kestrelink::watcher() {
    while (!stop_.wait(WATCH_INTERVAL)) {
        // An error of one cycle (a configuration that cannot be saved, a hand-edited entry that
        // reconciliation cannot read) must not end the watch: the next cycle may find it mended.
        try {
            const auto before = present();
            try {
                refresh_printers();
            } catch (const std::exception& e) {
                // New printers whose entries cannot be saved are not taken in until they are;
                // the printers already known still get their listeners.
                log_error("Проверка принтеров: {}", e.what());
            }
            if (present() != before) log_info("Список принтеров изменился");
            reconcile();
        } catch (const std::exception& e) {
            log_error("Проверка принтеров: {}", e.what());
        }
    }
}

}  // namespace kestrelink
