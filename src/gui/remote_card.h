#pragma once
// The card of one printer that another computer offers, under that computer on the tab «Найти в
// сети»: its picture, name, driver, state and the address its jobs go to, and whether it is
// installed here. A printer not installed here offers "Установить" (install_dialog.h); an
// installed one a test page and removal; every card copies its address. Window thread only.
//
// A card is built once from the records it is given and never changes: the tab drops it and
// builds a new one at every render. Its commands go with its frame.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/installed_printer.h"
#include "common/remote_printer_entry.h"
#include "common/server_entry.h"
#include "gui/card.h"
#include "gui/install_dialog.h"
#include "tk/owner.h"

namespace kestrelink::gui {

class App;

class RemoteCard {
    CardParts card_;
    tk::Owner own_;

public:
    // Opens the install dialog for the printer `p` of `server`; whoever shows the card keeps the
    // dialog, which outlives the card when the list is drawn anew.
    using OpenInstall = std::function<void(const ServerEntry& server, const RemotePrinterEntry& p)>;

    // A frame inside `master`, not yet placed. `server` without its lists will do; `inst` is the
    // installed copy, none when there is none. Without `open_install` the card keeps the dialog
    // itself.
    RemoteCard(const std::string& master, App& app, ServerEntry server, RemotePrinterEntry p,
               std::optional<InstalledPrinterEntry> inst, OpenInstall open_install = nullptr);

    const std::string& path() const { return card_.frame; }

    // Puts "ip:port" on the clipboard and says so in the status bar.
    void copy();
    // Asks, then removes the installed copy in an elevated run; when that succeeds the tab
    // reads the installed printers again.
    void remove();
    // Opens the install dialog for this printer.
    void install_dialog();
    // Starts the Windows test page of the installed copy; a tool that cannot start is only
    // logged.
    void test_page();

    App& app;
    const ServerEntry server;
    const RemotePrinterEntry p;
    const std::optional<InstalledPrinterEntry> inst;  // none when this printer is not installed here

    std::string buttons;  // the frame of the buttons, top to bottom

private:
    // The installed copy's Windows name; "" when it has none.
    std::string copy_name() const;

    OpenInstall open_install_;
    std::unique_ptr<InstallDialog> dialog_;  // without open_install
};

}  // namespace kestrelink::gui
