#include "print/printer_sync.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/config_read.h"
#include "common/constants.h"
#include "common/printer_settings.h"
#include "print/classify.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

constexpr long long MAX_PORT = 65535;

std::string state_text(bool enabled, const SpoolerEntry& p) {
    if (enabled) return "включён";
    if (p.network) return "выключен (уже сетевой)";
    if (p.virtual_) return "выключен (виртуальный)";
    // Unshared only because new printers are not shared automatically: nothing is wrong with
    // the printer, so no reason is named.
    return "выключен";
}

// base, then base_2, base_3, ...; the base is cut so that a suffixed name stays a valid queue.
std::string free_queue(const std::string& base, const std::set<std::string>& used) {
    if (!used.count(base)) return base;
    for (int n = 2;; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        const std::string name = base.substr(0, QUEUE_MAX - suffix.size()) + suffix;
        if (!used.count(name)) return name;
    }
}

}  // namespace

bool sync_printers(Config& config, const std::vector<SpoolerEntry>& printers) {
    // What the log tells of each new printer, once the entries are saved.
    struct Told {
        Level level;
        std::string line;
    };
    std::vector<Told> told;
    // Checked and changed as one step of the configuration: the used ports and queues must still
    // be free when the new entries take them.
    const bool added = config.change([&](Json& next) {
        Json* map = map_to_change(config, next, "printers");
        // A printers value that is no map is the user's to mend; new printers wait until then.
        if (!map) return false;
        Json& cfg = *map;

        // A stored value that is no whole number occupies no port.
        std::set<long long> ports;
        std::set<std::string> queues;
        for (const auto& [name, entry] : cfg.items()) {
            const auto settings = entry.get<PrinterSettings>();
            if (settings.port) ports.insert(*settings.port);
            if (!settings.queue.empty()) queues.insert(settings.queue);
        }

        // Below 1 there are no ports to hand out; above the top a printer gets none.
        const Json first_setting = setting(config, "first_raw_port");
        const long long first = std::max(1LL, to_int_saturating(first_setting));
        const auto lpd_port = to_int_or_none(setting(config, "lpd_port"));
        const auto panel_port = to_int_or_none(setting(config, "panel_port"));
        const bool share_new = setting_flag(config, "auto_share_new");

        for (const SpoolerEntry& p : printers) {
            if (cfg.contains(p.name)) continue;

            long long port = first;
            while (port <= MAX_PORT &&
                   (ports.count(port) || port == lpd_port || port == panel_port || port == DISCOVERY_PORT))
                ++port;
            const std::string queue = free_queue(ascii_queue(p.name), queues);
            queues.insert(queue);
            if (port > MAX_PORT) {
                // The entry is made all the same, unshared and with no port: the printer is then
                // known, so the next sync neither warns again nor hands it a port behind the
                // user's back, and reconciliation passes over it. The user gives it a port (and
                // shares it) in its settings.
                cfg[p.name] = to_json(PrinterSettings{.enabled = false, .queue = queue});
                told.push_back({Level::Warning,
                                fmt::format("Новый принтер «{}»: нет свободного порта от {} до {}, очередь LPD «{}», "
                                            "выключен — порт можно задать в его настройках",
                                            p.name, json_text(first_setting), MAX_PORT, queue)});
                continue;
            }
            const bool enabled = share_new && !p.virtual_ && !p.network;
            cfg[p.name] = to_json(PrinterSettings{.enabled = enabled, .port = port, .queue = queue});
            ports.insert(port);
            told.push_back({Level::Info, fmt::format("Новый принтер «{}»: порт {}, очередь LPD «{}», {}", p.name, port,
                                                     queue, state_text(enabled, p))});
        }
        return !told.empty();
    });
    for (const Told& t : told)
        log_record(t.level, t.line);
    return added;
}

}  // namespace kestrelink
