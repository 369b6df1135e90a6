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

bool flag(const Json& holder, const std::string& key) {
    return truthy(json_member(holder, key));
}

// Every address of every adapter, adapters and addresses in their list order.
std::vector<std::pair<std::string, const Json*>> addresses(const Json& adapters) {
    std::vector<std::pair<std::string, const Json*>> out;
    if (!adapters.is_array()) return out;
    for (const Json& a : adapters) {
        const Json list = json_member(a, "addresses");
        if (!list.is_array()) continue;
        for (const Json& addr : list)
            out.emplace_back(field_text(addr, "ip"), &a);
    }
    return out;
}

std::string address_block(const Json& cfg, const Json& adapters, const Json& settings) {
    const std::string port = field_text(cfg, "port");
    const auto ips = addresses(adapters);
    std::string block;
    for (const auto& [ip, adapter] : ips) {
        if (!block.empty()) block += "\n";
        block += pad_right(ip + ":" + port, ADDRESS_WIDTH) + "  " + adapter_label(*adapter);
    }
    // An LPD client names the queue, not the port: 515 is the protocol's own.
    if (flag(settings, "lpd_enabled") && !ips.empty())
        block += "\nlpd://" + ips.front().first + "/" + field_text(cfg, "queue");
    return block;
}

}  // namespace

bool is_shared(const Json& p) {
    return flag(json_member(p, "cfg"), "enabled");
}

std::vector<Json> local_order(const Json& printers) {
    std::vector<Json> out;
    if (printers.is_array()) out.assign(printers.begin(), printers.end());
    const auto key = [](const Json& p) {
        return std::make_tuple(field_text(p, "kind") == "virtual", flag(p, "network"), field_text(p, "name"));
    };
    // std::string compares bytes, and UTF-8 bytes sort as their code points do.
    std::stable_sort(out.begin(), out.end(), [&](const Json& a, const Json& b) { return key(a) < key(b); });
    return out;
}

std::string shown_name(const Json& p) {
    const Json title = json_member(p, "title");
    if (title.is_string() && !title.get_ref<const std::string&>().empty()) return title.get<std::string>();
    return field_text(p, "name");
}

std::string kind_word(const std::string& kind) {
    if (kind == "label") return "этикеточный";
    if (kind == "receipt") return "чековый";
    if (kind == "virtual") return "виртуальный";
    if (kind == "office") return "принтер";
    return "";
}

CardLook card_look(const Json& p, const Json& adapters, const Json& settings) {
    CardLook look;
    const std::string name = field_text(p, "name");
    const std::string shown = shown_name(p);
    if (shown != name) look.sub = "в Windows: " + name + " · ";
    look.sub += kind_word(field_text(p, "kind")) + " · " + field_text(p, "driver") + " · порт " + field_text(p, "port");
    if (flag(p, "network")) look.sub += " · уже сетевой";

    const std::string status_text = field_text(p, "status_text");
    look.state_color = status_color(status_text, true);
    look.state = "● " + status_text;
    if (truthy(json_member(p, "jobs"))) look.state += " · в очереди " + field_text(p, "jobs");

    const Json cfg = json_member(p, "cfg");
    const bool listening = flag(p, "listening");
    if (!is_shared(p)) {
        look.addr = "не доступен по сети";
        look.addr_color = MUTED;
        look.border = BORDER_OFF;
    } else if (!listening) {
        look.addr = "порт " + field_text(cfg, "port") + " не открылся — см. «Журнал»";
        look.addr_color = RED;
        look.border = BORDER_FAULT;
    } else {
        look.addr = address_block(cfg, adapters, settings);
        look.addr_color = INK;
        look.border = BORDER_SHARED;
        look.badge = true;
    }
    return look;
}

std::optional<std::string> copy_address(const Json& p, const Json& adapters) {
    const auto ips = addresses(adapters);
    if (ips.empty() || !is_shared(p)) return std::nullopt;
    return ips.front().first + ":" + field_text(json_member(p, "cfg"), "port");
}

std::optional<Json> printer_request(const std::string& name, const std::string& title, const std::string& port,
                                    const std::string& queue, const std::string& split) {
    try {
        const long long port_n = to_int(port);
        const long long split_n = split.empty() ? 0 : to_int(split);
        return Json{{"name", name}, {"title", title}, {"port", port_n}, {"queue", queue}, {"split_idle_ms", split_n}};
    } catch (const ValidationError&) {
        return std::nullopt;
    }
}

}  // namespace kestrelink::gui
