#pragma once
// What the «Найти в сети» tab, its printer cards and the install dialog show and send, worked
// out from the scan's records alone, without a window. The records come from other computers
// and are read without refusing anything (common/server_entry.h); nothing here throws.
//
//   plan_line(result.plan);       // "Искал в: 10.0.0.0/24 (Ethernet); 10.8.0.0/24 (wg0, VPN)"
//   scan_summary(found_computers(result), result.plan);   // "Найдено компьютеров с Kestrelink: 2, …"
//   install_spec(server, p, " Касса ", "other", GENERIC);  // the AdminJob of the install
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/admin_job.h"
#include "common/admin_job_result.h"
#include "common/installed_printer.h"
#include "common/server_entry.h"
#include "net/scan.h"

namespace kestrelink::gui {

// "Искал в: " and the plan's networks with their sources; its notes on lines of their own.
std::string plan_line(const ScanPlan& plan);

// One computer of a scan as the list draws it: its entry without the lists (what a card keeps
// of the computer it belongs to, and no copy of thousands of printers per card), and the lists.
struct FoundComputer {
    ServerEntry server;
    ServerLists lists;
};
// The computers of a scan in its order.
std::vector<FoundComputer> found_computers(const ScanResult& result);

// The line over the results: the counts when a computer answered, else what to do about the
// addresses of `plan` typed by hand that stayed silent, else the general advice.
std::string scan_summary(const std::vector<FoundComputer>& computers, const ScanPlan& plan);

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
// What the list draws of `computers`: the first computers, each with its cards, and the counts
// of what it leaves out (the printers and folders of computers left out included).
struct ShownPart {
    std::vector<ShownCards> computers;
    size_t printers_left = 0;
    size_t folders_left = 0;
    size_t computers_left = 0;
};
ShownPart shown_part(const std::vector<FoundComputer>& computers);
// The line over a list that leaves something out; "" when it shows everything.
std::string left_out_line(const ShownPart& part);

// A computer's name as the results show it: its host, or its ip when it names none.
std::string server_host(const ServerEntry& server);
// The two labels of a computer's header: "🖥  " + name; "   " + ip + " · Kestrelink " + version.
std::string server_title(const ServerEntry& server);
std::string server_line(const ServerEntry& server);

// "ip:port" of a found printer: where its jobs go.
std::string printer_address(const ServerEntry& server, const RemotePrinterEntry& p);
// The port name of the printer's copy installed here (the key of installed()); none for a
// printer whose port is no whole number, which no installed copy can have.
std::optional<std::string> installed_key(const ServerEntry& server, const RemotePrinterEntry& p);
// That copy, when there is one.
std::optional<InstalledPrinterEntry> installed_copy(const InstalledPrinters& inst, const ServerEntry& server,
                                                    const RemotePrinterEntry& p);

// The install dialog's driver sources, fixed when it opens.
struct InstallChoices {
    bool same;                         // the offered driver is installed here, letter case included
    std::string mode;                  // preselected: "local", else "server", else "other"
    bool local_enabled;                // the radio button "Уже есть здесь"
    bool server_enabled;               // the radio button "Скачать с …"
    std::vector<std::string> drivers;  // the list: local drivers and GENERIC, each once, by code point
};
InstallChoices install_choices(const RemotePrinterEntry& p, const std::vector<std::string>& local_drivers);

// The install dialog's default printer name: printer_title of the printer's name and host.
std::string default_title(const ServerEntry& server, const RemotePrinterEntry& p);

// The AdminJob of an install: ip, panel (8100 when none), port, name, host (the ip), title
// (stripped), driver_mode, driver (the offered one for "local" and "server", `other` for "other").
AdminJob install_spec(const ServerEntry& server, const RemotePrinterEntry& p, const std::string& title,
                      const std::string& mode, const std::string& other);
// The AdminJob of a removal: the installed copy's Windows name and the port name.
AdminJob remove_spec(const ServerEntry& server, const RemotePrinterEntry& p, const InstalledPrinterEntry& inst);

// The status bar while an install runs.
std::string install_status(const std::string& title, const std::string& mode);
// The information box after an install, from the job's result.
std::string installed_text(const AdminJobResult& result);

}  // namespace kestrelink::gui
