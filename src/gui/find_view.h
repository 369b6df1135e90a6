#pragma once
// What the «Найти в сети» tab, its printer cards and the install dialog show and send, worked
// out from the scan's records alone, without a window. The records come from other computers:
// every field may be missing or of another type, and nothing here throws for that (a text
// field that holds no text shows in its JSON form, a list that is no list counts as empty).
//
//   plan_line(result["plan"]);    // "Искал в: 10.0.0.0/24 (Ethernet); 10.8.0.0/24 (wg0, VPN)"
//   scan_summary(result);         // "Найдено компьютеров с Kestrelink: 2, принтеров: 3, папок: 1"
//   install_spec(server, p, " Касса ", "other", GENERIC);  // the PrinterSpec, keys in order
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace kestrelink::gui {

// "Искал в: " and the plan's networks with their sources; its notes on lines of their own.
std::string plan_line(const Json& plan);

// The line over the results: the counts when a computer answered, else what to do about the
// addresses typed by hand that stayed silent, else the general advice.
std::string scan_summary(const Json& result);

// How much of a result the list draws. A card is a dozen widgets: thousands of them held the
// window for most of a minute, so a computer shows its first cards, the list its first
// computers, and one line says what was left out.
inline constexpr size_t MAX_CARDS_PER_COMPUTER = 50;
inline constexpr size_t MAX_CARDS = 200;
inline constexpr size_t MAX_COMPUTERS_SHOWN = 100;

// The cards drawn of one computer: its first `printers` printers and first `folders` folders.
struct ShownCards {
    size_t printers = 0;
    size_t folders = 0;
};
// What the list draws of `servers`: the first computers, each with its cards, and the counts of
// what it leaves out (the printers and folders of computers left out included).
struct ShownPart {
    std::vector<ShownCards> computers;
    size_t printers_left = 0;
    size_t folders_left = 0;
    size_t computers_left = 0;
};
ShownPart shown_part(const Json& servers);
// The line over a list that leaves something out; "" when it shows everything.
std::string left_out_line(const ShownPart& part);

// The list under `key` of a record; an empty one when it is missing or no list.
const Json& list_field(const Json& record, const char* key);
// A computer's entry without its lists: what a card needs of the computer it belongs to, and
// no copy of thousands of printers per card.
Json server_header(const Json& server);

// A computer's name as the results show it: its `host`, or its `ip` when it names none.
std::string server_host(const Json& server);
// The two labels of a computer's header: "🖥  " + name; "   " + ip + " · Kestrelink " + version.
std::string server_title(const Json& server);
std::string server_line(const Json& server);

// "ip:port" of a found printer: where its jobs go.
std::string printer_address(const Json& server, const Json& p);
// The port name of the printer's copy installed here (the key of installed()); none for a
// printer whose port is no whole number, which no installed copy can have.
std::optional<std::string> installed_key(const Json& server, const Json& p);

// The install dialog's driver sources, fixed when it opens.
struct InstallChoices {
    bool same;                         // the offered driver is installed here, letter case included
    std::string mode;                  // preselected: "local", else "server", else "other"
    bool local_enabled;                // the radio button "Уже есть здесь"
    bool server_enabled;               // the radio button "Скачать с …"
    std::vector<std::string> drivers;  // the list: local drivers and GENERIC, each once, by code point
};
InstallChoices install_choices(const Json& p, const std::vector<std::string>& local_drivers);

// The install dialog's default printer name: printer_title of the printer's name and host.
std::string default_title(const Json& server, const Json& p);

// The PrinterSpec of an install: ip, panel (8100), port, name, host (the ip), title (stripped),
// driver_mode, driver (the offered one for "local" and "server", `other` for "other").
Json install_spec(const Json& server, const Json& p, const std::string& title, const std::string& mode,
                  const std::string& other);
// The PrinterSpec of a removal: the installed copy's Windows name and the port name.
Json remove_spec(const Json& server, const Json& p, const Json& inst);

// The status bar while an install runs.
std::string install_status(const std::string& title, const std::string& mode);
// The information box after an install, from the job's result.
std::string installed_text(const Json& result);

}  // namespace kestrelink::gui
