// What the service tells its readers: the status snapshot for the window, the printers offered
// to other computers, the answer to a discovery probe and this computer's addresses.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/allow_list.h"
#include "common/computer.h"
#include "common/config_keys.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "common/discovery_reply.h"
#include "common/record_fields.h"
#include "common/remote_printer_entry.h"
#include "common/service_status.h"
#include "net/adapters.h"
#include "platform/machine.h"
#include "print/spooler.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink {

namespace {

constexpr size_t STATUS_JOBS = 200;

// A printer's settings exactly as stored, or {} while the configuration has no entry for it.
Json printer_settings(const Json& printers, const std::string& name) {
    auto it = printers.find(name);
    return it == printers.end() ? Json::object() : *it;
}

}  // namespace

Json Kestrelink::status() {
    const auto scan = printer_scan();
    const PrintListeners::Snapshot open = listeners();
    const Json printers_cfg = printers_map(cfg);

    std::vector<PrinterEntry> entries;
    for (size_t i = 0; i < scan->list.size(); ++i) {
        const SpoolerEntry& p = scan->list[i];
        const Json settings = printer_settings(printers_cfg, p.name);
        entries.push_back(PrinterEntry{.spooler = p,
                                       .title = display_name_in(settings, p.name),
                                       .status_text = status_text(p),
                                       .cfg = settings,
                                       .kind = scan->kinds[i],
                                       .listening = open.raw.count(p.name) > 0});
    }

    return to_json(ServiceStatus{.version = VERSION,
                                 .host = platform::machine().host_name(),
                                 .host_id = host_id_,
                                 .adapters = *adapter_list(),
                                 .printers = std::move(entries),
                                 .jobs = journal_.newest(STATUS_JOBS),
                                 .lpd = open.lpd,
                                 .settings = shown_settings(cfg),
                                 // The manifest is the feed's signed text; the window needs only
                                 // the outcome of the check.
                                 .update = updater.shown_state(),
                                 .folders = folders.entries(),
                                 .computer = computer_name(),
                                 .data_dir = DATA_DIR(),
                                 .started = local_minute_text(started_)});
}

Json Kestrelink::shared_printers() {
    const auto scan = printer_scan();
    std::map<std::string, size_t> known;  // Windows name -> index in the scan
    for (size_t i = 0; i < scan->list.size(); ++i)
        known.emplace(scan->list[i].name, i);
    const PrintListeners::Snapshot open = listeners();

    std::vector<RemotePrinterEntry> out;
    const Json printers_cfg = printers_map(cfg);
    const bool driver_shared = setting_flag(cfg, "share_drivers");
    for (const auto& [name, settings] : printers_cfg.items()) {
        auto it = known.find(name);
        if (it == known.end()) continue;
        if (!truthy(json_member(settings, printer_keys::ENABLED))) continue;
        if (!open.raw.count(name)) continue;
        const SpoolerEntry& p = scan->list[it->second];
        out.push_back(RemotePrinterEntry{.name = display_name_in(settings, name),
                                         .system_name = name,
                                         .driver = p.driver,
                                         .port = to_int(any_field(settings, printer_keys::PORT)),
                                         .queue = any_field(settings, printer_keys::QUEUE),
                                         .status = status_text(p),
                                         .kind = scan->kinds[it->second],
                                         .driver_shared = driver_shared});
    }
    return list_json(out);
}

std::optional<Json> Kestrelink::discovery_info(const std::string& peer) {
    if (!setting_flag(cfg, "discovery")) return std::nullopt;
    if (!allowed(peer, cfg)) return std::nullopt;
    return to_json(DiscoveryReply{.host = platform::machine().host_name(),
                                  .host_id = host_id_,
                                  .version = VERSION,
                                  .panel = to_int_saturating(setting(cfg, "panel_port")),
                                  // Counted from the same calls GET /api/printers answers with, so a
                                  // scan shows what a peer will then find.
                                  .n = shared_printers().size(),
                                  .f = folders.public_list().size()});
}

std::vector<std::string> Kestrelink::local_ips() {
    return local_ipv4s(*adapter_list());
}

std::vector<std::string> local_ipv4s() {
    return local_ipv4s(adapters());
}

std::vector<std::string> local_ipv4s(const std::vector<AdapterEntry>& list) {
    std::vector<std::string> ips = all_ipv4(list);
    // Callers show the first address and never expect an empty list.
    if (ips.empty()) ips.push_back("127.0.0.1");
    return ips;
}

}  // namespace kestrelink
