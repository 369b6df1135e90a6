/*
 * Turns the printers of a status into plain values for their cards, and typed settings into a
 * request. The path for the tab is local_order for the sequence, then card_look for each entry,
 * which draws on is_shared, shown_name, kind_word and address_block. copy_address walks the same
 * address list as the card, so the address it gives is the card's first line. printer_request goes
 * the other way, from text fields to JSON. No function here keeps state or changes its arguments,
 * so they can be called in any order.
 */
#include "gui/local_view.h"

#include <algorithm>
#include <tuple>

#include "gui/find_view.h"
#include "gui/look.h"
#include "gui/printer_picture.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

// An IPv4 address with a port is at most 21 characters: the adapter names form a column.
constexpr size_t ADDRESS_WIDTH = 22;

// Every address of every adapter, adapters and addresses in their list order.
std::vector<std::pair<std::string, const AdapterEntry*>> addresses(const std::vector<AdapterEntry>& adapters) {
    // The pairs point into `adapters`, so the result must not outlive that vector; both callers
    // finish with it before they return.
    std::vector<std::pair<std::string, const AdapterEntry*>> out;
    for (const AdapterEntry& a : adapters)
        for (const AdapterAddress& addr : a.addresses)
            out.emplace_back(addr.ip, &a);
    return out;
}

std::string address_block(const Json& cfg, const std::vector<AdapterEntry>& adapters, const ShownSettings& settings) {
    const std::string port = field_text(cfg, "port");
    const auto ips = addresses(adapters);
    std::string block;
    for (const auto& [ip, adapter] : ips) {
        if (!block.empty()) block += "\n";
        block += pad_right(ip + ":" + port, ADDRESS_WIDTH) + "  " + adapter_label(*adapter);
    }
    // An LPD client names the queue, not the port: 515 is the protocol's own.
    if (truthy(settings.lpd_enabled.value_or(nullptr)) && !ips.empty())
        block += "\nlpd://" + ips.front().first + "/" + field_text(cfg, "queue");
    return block;
}

}  // namespace

bool is_shared(const PrinterEntry& p) {
    return truthy(json_member(p.cfg, "enabled"));
}

std::vector<PrinterEntry> local_order(const std::vector<PrinterEntry>& printers) {
    std::vector<PrinterEntry> out = printers;
    // false sorts before true, so (false, true, "Z"), an ordinary network printer, comes before
    // (true, false, "A"), a virtual local one. std::cref lets the key refer to the name and not
    // copy it at every comparison, which works because the entry outlives the key.
    const auto key = [](const PrinterEntry& p) {
        return std::make_tuple(p.kind == "virtual", p.spooler.network, std::cref(p.spooler.name));
    };
    // std::string compares bytes, and UTF-8 bytes sort as their code points do.
    std::stable_sort(out.begin(), out.end(),
                     [&](const PrinterEntry& a, const PrinterEntry& b) { return key(a) < key(b); });
    return out;
}

std::string shown_name(const PrinterEntry& p) {
    return p.title.empty() ? p.spooler.name : p.title;
}

std::string kind_word(const std::string& kind) {
    if (kind == "label") return "этикеточный";
    if (kind == "receipt") return "чековый";
    if (kind == "virtual") return "виртуальный";
    if (kind == "office") return "принтер";
    return "";
}

CardLook card_look(const PrinterEntry& p, const std::vector<AdapterEntry>& adapters, const ShownSettings& settings) {
    CardLook look;
    const std::string& name = p.spooler.name;
    const std::string shown = shown_name(p);
    // The Windows name is added only when a title hides it: the title "Касса" over "POS-80" begins
    // the line with "в Windows: POS-80 · ".
    if (shown != name) look.sub = "в Windows: " + name + " · ";
    look.sub += kind_word(p.kind) + " · " + p.spooler.driver + " · порт " + p.spooler.port;
    if (p.spooler.network) look.sub += " · уже сетевой";

    look.state_color = status_color(p.status_text, true);
    look.state = "● " + p.status_text;
    if (p.spooler.jobs) look.state += " · в очереди " + std::to_string(p.spooler.jobs);

    const Json& cfg = p.cfg;
    // Sharing is tested before listening. A printer that is not shared may well have no open port,
    // and the other order would show it as a fault.
    if (!is_shared(p)) {
        look.addr = "не доступен по сети";
        look.addr_color = MUTED;
        look.border = BORDER_OFF;
    } else if (!p.listening) {
        look.addr = "порт " + field_text(cfg, "port") + " не открылся — см. «Журнал»";
        look.addr_color = RED;
        look.border = BORDER_FAULT;
    } else {
        look.addr = address_block(cfg, adapters, settings);
        look.addr_color = INK;
        look.border = BORDER_SHARED;
        // The badge follows sharing and the open port alone; it is set even when there is no
        // address and the block is empty.
        look.badge = true;
    }
    return look;
}

std::optional<std::string> copy_address(const PrinterEntry& p, const std::vector<AdapterEntry>& adapters) {
    const auto ips = addresses(adapters);
    if (ips.empty() || !is_shared(p)) return std::nullopt;
    return ips.front().first + ":" + field_text(p.cfg, "port");
}

std::optional<Json> printer_request(const std::string& name, const std::string& title, const std::string& port,
                                    const std::string& queue, const std::string& split) {
    try {
        // Both numbers are read before the JSON is built, so one bad field yields no request at
        // all. Only the pause may be empty; an empty port goes to to_int like any other text.
        const long long port_n = to_int(port);
        const long long split_n = split.empty() ? 0 : to_int(split);
        return Json{{"name", name}, {"title", title}, {"port", port_n}, {"queue", queue}, {"split_idle_ms", split_n}};
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

}  // namespace kestrelink::gui
