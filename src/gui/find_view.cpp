#include "gui/find_view.h"

#include <algorithm>

#include "client/installed.h"
#include "client/printers.h"
#include "common/constants.h"
#include "util/conversions.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

constexpr const char* BY_HAND = "указано вручную";

// A field that may be left out: none when missing, null or empty.
std::optional<std::string> given(const Json& record, const char* key) {
    std::string v = field_text(record, key);
    if (v.empty()) return std::nullopt;
    return v;
}

size_t count_all(const Json& servers, const char* key) {
    size_t n = 0;
    for (const Json& s : servers)
        n += list_field(s, key).size();
    return n;
}

std::string joined(const std::vector<std::string>& items, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? sep : "") + items[i];
    return out;
}

}  // namespace

const Json& list_field(const Json& record, const char* key) {
    static const Json empty = Json::array();
    if (!record.is_object()) return empty;
    const auto it = record.find(key);
    return it != record.end() && it->is_array() ? *it : empty;
}

Json server_header(const Json& server) {
    if (!server.is_object()) return server;
    // Field by field: a copy of the whole entry would copy its thousands of printers too.
    Json header = Json::object();
    for (const auto& [key, value] : server.items())
        if (key != "printers" && key != "folders") header[key] = value;
    return header;
}

ShownPart shown_part(const Json& servers) {
    ShownPart part;
    size_t drawn = 0;
    for (const Json& server : servers) {
        const size_t printers = list_field(server, "printers").size();
        const size_t folders = list_field(server, "folders").size();
        ShownCards cards;
        if (part.computers.size() < MAX_COMPUTERS_SHOWN) {
            const size_t room = std::min(MAX_CARDS_PER_COMPUTER, MAX_CARDS - drawn);
            cards.printers = std::min(printers, room);
            cards.folders = std::min(folders, room - cards.printers);
            drawn += cards.printers + cards.folders;
            part.computers.push_back(cards);
        } else {
            ++part.computers_left;
        }
        part.printers_left += printers - cards.printers;
        part.folders_left += folders - cards.folders;
    }
    return part;
}

std::string left_out_line(const ShownPart& part) {
    if (part.printers_left + part.folders_left + part.computers_left == 0) return "";
    return "Показана часть списка. Не показано принтеров: " + std::to_string(part.printers_left) +
           ", папок: " + std::to_string(part.folders_left) + ", компьютеров: " + std::to_string(part.computers_left);
}

std::string plan_line(const Json& plan) {
    std::vector<std::string> nets;
    for (const Json& t : list_field(plan, "targets"))
        nets.push_back(field_text(t, "net") + " (" + field_text(t, "source") +
                       (truthy(json_member(t, "vpn")) ? ", VPN" : "") + ")");
    std::string line = "Искал в: " + joined(nets, "; ");
    std::vector<std::string> notes;
    for (const Json& n : list_field(plan, "notes"))
        notes.push_back(n.is_null() ? "" : json_text(n));
    if (!notes.empty()) line += "\n" + joined(notes, "\n");
    return line;
}

std::string scan_summary(const Json& result) {
    const Json& servers = list_field(result, "servers");
    if (!servers.empty())
        return "Найдено компьютеров с Kestrelink: " + std::to_string(servers.size()) +
               ", принтеров: " + std::to_string(count_all(servers, "printers")) +
               ", папок: " + std::to_string(count_all(servers, "folders"));
    std::vector<std::string> manual;
    const Json plan = json_member(result, "plan");
    for (const Json& t : list_field(plan, "targets")) {
        if (field_text(t, "source") != BY_HAND) continue;
        std::string net = field_text(t, "net");
        if (net.ends_with("/32")) net.resize(net.size() - 3);
        manual.push_back(net);
    }
    if (!manual.empty())
        return "По адресу " + joined(manual, ", ") +
               " Kestrelink не ответил. Обычно это значит, что до того компьютера отсюда нет связи: он в другой "
               "сети или в другом месте.\nЧерез интернет нужен общий VPN на обоих компьютерах (Radmin VPN, "
               "WireGuard и т. п.) — тогда впишите его адрес в VPN. Ещё проверьте, что там работает служба "
               "Kestrelink.";
    return "Ничего не найдено. Проверьте, что на компьютере с принтером или папкой стоит Kestrelink, и впишите "
           "его адрес (VPN) в поле выше.";
}

std::string server_host(const Json& server) {
    return given(server, "host").value_or(field_text(server, "ip"));
}

std::string server_title(const Json& server) {
    return "\U0001F5A5  " + server_host(server);
}

std::string server_line(const Json& server) {
    return "   " + field_text(server, "ip") + " · Kestrelink " + given(server, "version").value_or("?");
}

std::string printer_address(const Json& server, const Json& p) {
    return field_text(server, "ip") + ":" + field_text(p, "port");
}

std::optional<std::string> installed_key(const Json& server, const Json& p) {
    const Json port = json_member(p, "port");
    if (!port.is_number_integer()) return std::nullopt;
    return port_name(field_text(server, "ip"), port.get<long long>());
}

InstallChoices install_choices(const Json& p, const std::vector<std::string>& local_drivers) {
    const std::string driver = field_text(p, "driver");
    InstallChoices c;
    c.same = std::find(local_drivers.begin(), local_drivers.end(), driver) != local_drivers.end();
    c.local_enabled = c.same;
    c.server_enabled = json_member(p, "driver_shared") == Json(true);
    c.mode = c.same ? "local" : c.server_enabled ? "server" : "other";
    c.drivers = local_drivers;
    c.drivers.push_back(GENERIC);
    // std::string compares bytes as unsigned, and UTF-8 keeps code point order that way.
    std::sort(c.drivers.begin(), c.drivers.end());
    c.drivers.erase(std::unique(c.drivers.begin(), c.drivers.end()), c.drivers.end());
    return c;
}

std::string default_title(const Json& server, const Json& p) {
    return printer_title(field_text(p, "name"), server_host(server));
}

Json install_spec(const Json& server, const Json& p, const std::string& title, const std::string& mode,
                  const std::string& other) {
    const Json panel = json_member(server, "panel");
    return Json{
        {"ip", json_member(server, "ip")},
        {"panel", panel.is_null() ? Json(PANEL_PORT) : panel},
        {"port", json_member(p, "port")},
        {"name", json_member(p, "name")},
        {"host", server_host(server)},
        {"title", strip(title)},
        {"driver_mode", mode},
        {"driver", mode == "other" ? Json(other) : json_member(p, "driver")},
    };
}

Json remove_spec(const Json& server, const Json& p, const Json& inst) {
    return Json{{"title", json_member(inst, "name")}, {"port_name", installed_key(server, p).value_or("")}};
}

std::string install_status(const std::string& title, const std::string& mode) {
    return "«" + title + "»: " + (mode == "server" ? "скачиваю драйвер и устанавливаю" : "устанавливаю") +
           "… (Windows спросит права администратора)";
}

std::string installed_text(const Json& result) {
    return "Принтер «" + field_text(result, "title") + "» установлен.\nДрайвер: " + field_text(result, "driver");
}

}  // namespace kestrelink::gui
