#pragma once
// The dialog that connects a folder offered by another computer as a drive letter: the access
// code (when the folder has one), the letter among those free when it opened, and whether
// Windows connects it again at logon. "Подключить" (or Return) checks the input, closes the
// dialog and connects in the background; the main window reports the outcome, saves the window
// settings, redraws the tabs and opens the new drive.
//
//   const std::string dlg = ConnectDialog::open(app, server, folder);  // returns at once
//
// The dialog lives through its own widgets and goes with them (Escape, "Отмена", the close
// box, a successful check). What runs after it closed holds the window and copies only.
#include <string>

#include "common/folder_entries.h"
#include "common/server_entry.h"

namespace kestrelink::gui {

class App;

class ConnectDialog {
public:
    // Builds, places and shows the modal dialog for `folder` of `server` (without its lists will
    // do); its Toplevel's path.
    static std::string open(App& app, const ServerEntry& server, const RemoteFolderEntry& folder);

    // The work of "Подключить" once the input passed: the status line, then the connect in the
    // background and its outcome on the window.
    static void connect(App& app, const ServerEntry& server, const RemoteFolderEntry& folder, const std::string& code,
                        const std::string& letter, bool persistent);
};

}  // namespace kestrelink::gui
