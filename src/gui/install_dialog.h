#pragma once
// The dialog that installs a printer of another computer here: the name it gets in Windows and
// the source of its driver (the same driver when it is installed here, the other computer's
// package when it shares it, or a driver of this computer). Window thread only.
//
// The driver choices are fixed when the dialog opens. "Установить" closes the dialog before the
// elevated install starts, so the main window reports the result; what runs afterwards holds
// the window and the printer's install description (AdminJob) alone, never the dialog.
#include <string>

#include "common/remote_printer_entry.h"
#include "common/server_entry.h"
#include "tk/interp.h"
#include "tk/owner.h"

namespace kestrelink::gui {

class App;

class InstallDialog {
    std::string path_;
    tk::Owner own_;

public:
    // Opens the dialog over the main window, modal for the whole application, and returns.
    InstallDialog(App& app, ServerEntry server, RemotePrinterEntry p);
    // Closes the dialog when it is still open.
    ~InstallDialog();
    InstallDialog(const InstallDialog&) = delete;
    InstallDialog& operator=(const InstallDialog&) = delete;

    const std::string& path() const { return path_; }

    // "Установить": refuses a blank name in a box of the dialog's own; else closes the dialog,
    // shows the install in the status bar and runs it elevated in the background. On success
    // the tab reads the installed printers again, then a box names the printer and its driver.
    void go();

    App& app;
    const ServerEntry server;
    const RemotePrinterEntry p;
    tk::Var mode;       // "local", "server" or "other"
    tk::Var title_var;  // the Windows name to create
    tk::Var other;      // the driver picked in the list

    // The widgets a user works with.
    std::string title_entry, local_radio, server_radio, other_radio, drivers, install_button, cancel_button;
};

}  // namespace kestrelink::gui
