/*
 * Works out, from a scan's records alone, the texts, card counts and admin jobs that the window
 * code shows or sends. A render in FindTab first splits the result with found_computers, then
 * passes that one vector to scan_summary and shown_part, and draws by the counts it gets back, so
 * both lists share their indexes. Texts for the screen go through shown_text, while the job
 * builders take the printer's name and driver as they came. The functions keep no state between
 * calls.
 */
#include "gui/find_view.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/installed.h"
#include "client/printers.h"
#include "common/constants.h"
#include "gui/shown_text.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

// scan_summary compares a target's source with this exact text, so it has to stay equal to what
// the scan writes there; otherwise addresses typed by hand get only the general advice.
constexpr const char* BY_HAND = "указано вручную";

// `text` without what the log escapes. The log's rule decides, so the window's name and the
// log's record of a peer never disagree on what is hidden. Each character is judged after the one
// that came before it in the text: a presentation selector is kept only right after what shows.
std::string without_escaped(std::string_view text) {
    // `gap` remembers that escaped white space was dropped since the last kept character.
    // `after_blank` starts true so that a break at the very start leaves no leading blank.
    std::string out, before;
    bool gap = false, after_blank = true;
    for (const char32_t c : to_u32(decode_utf8_lossy(text))) {
        const std::string one = encode_utf8(c);
        // A character counts as escaped when adding it to its predecessor changes the log's text
        // by something other than the character itself. The pair is tested, not the lone
        // character, because the log's rule can depend on what stands before.
        const bool escaped = one_line(before + one) != one_line(before) + one;
        before = one;
        if (escaped) {
            // A run of dropped breaks becomes one blank, written only when a kept character
            // follows: "A\r\nB" gives "A B", and "A\r\n" gives "A". A kept blank on either side
            // already separates the words, so none is added then.
            gap = gap || is_space(c);
            continue;
        }
        const bool blank = is_space(c);
        if (gap && !after_blank && !blank) out += ' ';
        gap = false;
        after_blank = blank;
        out += one;
    }
    return out;
}

}  // namespace

std::vector<FoundComputer> found_computers(const ScanResult& result) {
    std::vector<FoundComputer> out;
    out.reserve(result.servers.size());
    // Each entry is copied on purpose: `result` is const and FindTab renders from it again later.
    // The lists must be taken out before `s` is moved from.
    for (ServerEntry s : result.servers) {
        ServerLists lists = take_lists(s);
        out.push_back(FoundComputer{.server = std::move(s), .lists = std::move(lists)});
    }
    return out;
}

ShownPart shown_part(const std::vector<FoundComputer>& computers) {
    ShownPart part;
    size_t drawn = 0;
    for (const FoundComputer& c : computers) {
        const size_t printers = c.lists.printers.size();
        const size_t folders = c.lists.folders.size();
        ShownCards cards;
        // Once MAX_CARDS is used up, further computers are still listed with zero cards until
        // MAX_COMPUTERS_SHOWN is reached, so their headers appear. An entry is pushed for each of
        // the first computers without a gap, which keeps the indexes equal to those of
        // `computers`.
        if (part.computers.size() < MAX_COMPUTERS_SHOWN) {
            // The subtraction can't wrap, as `drawn` grows by at most `room`. Printers take the
            // room first: with nothing drawn yet, 60 printers and 10 folders give 50 printer cards
            // and no folder card, leaving 10 and 10; with 180 drawn, the room is 20.
            const size_t room = std::min(MAX_CARDS_PER_COMPUTER, MAX_CARDS - drawn);
            cards.printers = std::min(printers, room);
            cards.folders = std::min(folders, room - cards.printers);
            drawn += cards.printers + cards.folders;
            part.computers.push_back(cards);
        } else {
            ++part.computers_left;
        }
        // For a computer past the limit `cards` is still zero, so all its printers and folders
        // count as left out.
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

std::string plan_line(const ScanPlan& plan) {
    std::vector<std::string> nets;
    for (const ScanTarget& t : plan.targets)
        nets.push_back(t.net + " (" + t.source + (t.vpn ? ", VPN" : "") + ")");
    std::string line = fmt::format("Искал в: {}", fmt::join(nets, "; "));
    if (!plan.notes.empty()) line += fmt::format("\n{}", fmt::join(plan.notes, "\n"));
    return line;
}

std::string scan_summary(const std::vector<FoundComputer>& computers, const ScanPlan& plan) {
    if (!computers.empty()) {
        // The counts cover the whole result, not just the part that shown_part lets through.
        size_t printers = 0, folders = 0;
        for (const FoundComputer& c : computers) {
            printers += c.lists.printers.size();
            folders += c.lists.folders.size();
        }
        return "Найдено компьютеров с Kestrelink: " + std::to_string(computers.size()) +
               ", принтеров: " + std::to_string(printers) + ", папок: " + std::to_string(folders);
    }
    std::vector<std::string> manual;
    for (const ScanTarget& t : plan.targets) {
        if (t.source != BY_HAND) continue;
        std::string net = t.net;
        if (net.ends_with("/32")) net.resize(net.size() - 3);
        manual.push_back(net);
    }
    if (!manual.empty())
        return fmt::format("По адресу {}", fmt::join(manual, ", ")) +
               " Kestrelink не ответил. Обычно это значит, что до того компьютера отсюда нет связи: он в другой "
               "сети или в другом месте.\nЧерез интернет нужен общий VPN на обоих компьютерах (Radmin VPN, "
               "WireGuard и т. п.) — тогда впишите его адрес в VPN. Ещё проверьте, что там работает служба "
               "Kestrelink.";
    return "Ничего не найдено. Проверьте, что на компьютере с принтером или папкой стоит Kestrelink, и впишите "
           "его адрес (VPN) в поле выше.";
}

std::string server_host(const ServerEntry& server) {
    // Unescaped, since install_spec sends this text on; anything put on screen should use
    // shown_host instead.
    const std::string host = host_text(server);
    return host.empty() ? server.ip : host;
}

std::string shown_host(const ServerEntry& server) {
    return shown_text(server_host(server), SHOWN_NAME);
}

std::string server_title(const ServerEntry& server) {
    return "\U0001F5A5  " + shown_host(server);
}

std::string server_line(const ServerEntry& server) {
    const std::string version = version_text(server);
    return "   " + server.ip + " · Kestrelink " + (version.empty() ? "?" : shown_text(version, SHOWN_VERSION));
}

std::string printer_address(const ServerEntry& server, const RemotePrinterEntry& p) {
    return server.ip + ":" + (p.port ? std::to_string(*p.port) : "");
}

std::optional<std::string> installed_key(const ServerEntry& server, const RemotePrinterEntry& p) {
    // Without a port there is no key, so installed_copy finds nothing and the card shows the
    // printer as not installed.
    if (!p.port) return std::nullopt;
    return port_name(server.ip, *p.port);
}

std::optional<InstalledPrinterEntry> installed_copy(const InstalledPrinters& inst, const ServerEntry& server,
                                                    const RemotePrinterEntry& p) {
    const auto key = installed_key(server, p);
    if (!key) return std::nullopt;
    const auto it = inst.find(*key);
    if (it == inst.end()) return std::nullopt;
    // Returned by value, so the caller's copy stays valid when FindTab replaces its map after a
    // refresh.
    return it->second;
}

RemoteCardLook remote_card_look(const ServerEntry& server, const RemotePrinterEntry& p,
                                const std::optional<InstalledPrinterEntry>& inst) {
    RemoteCardLook look{.name = shown_text(p.name, SHOWN_NAME),
                        .driver = shown_text(p.driver, SHOWN_NAME),
                        .state = "● " + shown_text(p.status, SHOWN_NAME),
                        .address = printer_address(server, p),
                        .copy_name = ""};
    if (inst) {
        look.copy_name = shown_text(inst->name.value_or(""), SHOWN_NAME);
        look.address += "   установлен как «" + look.copy_name + "»";
    }
    return look;
}

InstallTexts install_texts(const ServerEntry& server, const RemotePrinterEntry& p) {
    const std::string name = shown_text(p.name, SHOWN_NAME), host = shown_host(server);
    return InstallTexts{.title = "Установить «" + name + "»",
                        .origin = name + "\nна компьютере " + host + " (" + printer_address(server, p) + ")",
                        .local_choice = "Уже есть здесь: " + shown_text(p.driver, SHOWN_NAME),
                        .server_choice = "Скачать с " + host + " и установить"};
}

InstallChoices install_choices(const RemotePrinterEntry& p, const std::vector<std::string>& local_drivers) {
    InstallChoices c;
    c.same = std::find(local_drivers.begin(), local_drivers.end(), p.driver) != local_drivers.end();
    c.local_enabled = c.same;
    c.server_enabled = p.driver_shared;
    // A driver already here wins over a download, even if the other computer shares it; "other" is
    // left when neither source is available.
    c.mode = c.same ? "local" : c.server_enabled ? "server" : "other";
    c.drivers = local_drivers;
    // GENERIC may also be among the local drivers. Sorting has to come before std::unique, which
    // removes only neighbouring duplicates.
    c.drivers.push_back(GENERIC);
    // std::string compares bytes as unsigned, and UTF-8 keeps code point order that way.
    std::sort(c.drivers.begin(), c.drivers.end());
    c.drivers.erase(std::unique(c.drivers.begin(), c.drivers.end()), c.drivers.end());
    return c;
}

std::string default_title(const ServerEntry& server, const RemotePrinterEntry& p) {
    std::string host = without_escaped(host_text(server));
    // Tested after the cleaning, because a host made up only of dropped characters becomes empty
    // at that point.
    if (strip(host).empty()) host = server.ip;
    return printer_title(without_escaped(p.name), host);
}

AdminJob install_spec(const ServerEntry& server, const RemotePrinterEntry& p, const std::string& title,
                      const std::string& mode, const std::string& other) {
    return AdminJob{.ip = server.ip,
                    .panel = server.panel ? server.panel : PANEL_PORT,
                    .port = p.port,
                    .name = p.name,
                    .host = server_host(server),
                    .title = strip(title),
                    .driver_mode = mode,
                    .driver = mode == "other" ? other : p.driver};
}

AdminJob remove_spec(const ServerEntry& server, const RemotePrinterEntry& p, const InstalledPrinterEntry& inst) {
    return AdminJob{.title = inst.name, .port_name = installed_key(server, p).value_or("")};
}

std::string install_status(const std::string& title, const std::string& mode) {
    return "«" + shown_text(title, SHOWN_NAME) +
           "»: " + (mode == "server" ? "скачиваю драйвер и устанавливаю" : "устанавливаю") +
           "… (Windows спросит права администратора)";
}

std::string installed_text(const AdminJobResult& result) {
    return "Принтер «" + shown_text(result.title.value_or(""), SHOWN_NAME) +
           "» установлен.\nДрайвер: " + shown_text(result.driver.value_or(""), SHOWN_NAME);
}

}  // namespace kestrelink::gui
