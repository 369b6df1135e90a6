#pragma once
// What the «Найти в сети» tab, its printer cards and the install dialog show and send, worked
// out from the scan's records alone, without a window. The records come from other computers
// and are read without refusing anything (common/server_entry.h); nothing here throws.
//
// Every name another computer sent (its host, version, printers, drivers, states) is shown as
// the log shows it (util/text.h one_line): on one line, each break, control and invisible
// format character escaped. A peer's name is what a user decides to install and to trust by, so
// it can neither put a line of its own above the real origin nor turn itself around or hide a
// part. Each is cut to what fits (gui/shown_text.h shown_text), so that a name of thousands of
// characters neither pushes a dialog off the screen nor the address beside it out of view; the
// addresses are shown whole. What is sent back to the install keeps the texts as they came.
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

// A computer's name as it sent it: its host, or its ip when it names none.
std::string server_host(const ServerEntry& server);
// The same as the window shows it, escaped.
std::string shown_host(const ServerEntry& server);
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

// The texts of a found printer's card; the state's colour is worked out from the state as sent.
struct RemoteCardLook {
    std::string name;       // row 0
    std::string driver;     // row 1
    std::string state;      // row 2: "● " + state
    std::string address;    // row 3: "ip:port", and "   установлен как «…»" for an installed copy
    std::string copy_name;  // the installed copy's Windows name as the card names it; "" for none
};
RemoteCardLook remote_card_look(const ServerEntry& server, const RemotePrinterEntry& p,
                                const std::optional<InstalledPrinterEntry>& inst);

// The install dialog's texts that name the printer and its computer.
struct InstallTexts {
    std::string title;          // of the window: "Установить «name»"
    std::string origin;         // name, then on a line of its own "на компьютере host (ip:port)"
    std::string local_choice;   // "Уже есть здесь: " + the offered driver
    std::string server_choice;  // "Скачать с " + host + " и установить"
};
InstallTexts install_texts(const ServerEntry& server, const RemotePrinterEntry& p);

// The install dialog's driver sources, fixed when it opens.
struct InstallChoices {
    bool same;                         // the offered driver is installed here, letter case included
    std::string mode;                  // preselected: "local", else "server", else "other"
    bool local_enabled;                // the radio button "Уже есть здесь"
    bool server_enabled;               // the radio button "Скачать с …"
    std::vector<std::string> drivers;  // the list: local drivers and GENERIC, each once, by code point
};
InstallChoices install_choices(const RemotePrinterEntry& p, const std::vector<std::string>& local_drivers);

// The install dialog's default printer name: printer_title of the printer's name and host, each
// without what the log would escape (a Windows name holds no escapes): a break or other such
// white space becomes one blank between the words around it, any other such character is
// dropped. A host left empty or blank so is the ip, as a missing one is.
std::string default_title(const ServerEntry& server, const RemotePrinterEntry& p);

// The AdminJob of an install: ip, panel (8100 when none), port, name, host (the ip), title
// (stripped), driver_mode, driver (the offered one for "local" and "server", `other` for "other").
AdminJob install_spec(const ServerEntry& server, const RemotePrinterEntry& p, const std::string& title,
                      const std::string& mode, const std::string& other);
// The AdminJob of a removal: the installed copy's Windows name and the port name.
AdminJob remove_spec(const ServerEntry& server, const RemotePrinterEntry& p, const InstalledPrinterEntry& inst);

// The status bar while an install runs (the name escaped).
std::string install_status(const std::string& title, const std::string& mode);
// The information box after an install, from the job's result: the name and the driver, which
// may be the other computer's package's, each escaped on its line.
std::string installed_text(const AdminJobResult& result);

}  // namespace kestrelink::gui
