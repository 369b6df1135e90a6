#pragma once
// The modal dialog that opens a folder of this computer to the network (no folder given) or
// changes the rights and the use of a code of one already open (its SharedFolderEntry given).
// The primary button closes it and sends the request in the background; the outcome shows in
// the main window: a refreshed status, and after an opening the box that tells how to connect.
//
//   FolderDialog::open(app);     // new folder: path, name, rights, code
//   FolderDialog::open(app, f);  // that folder: rights, code
//
// The dialog lives through its own widgets and goes with them (Escape, "Отмена", the close box,
// the primary button). What runs after it closed holds the window and the request only.
#include <optional>
#include <string>

#include "common/folder_entries.h"

namespace kestrelink::gui {

class App;

class FolderDialog {
public:
    // Builds, places and shows the dialog, takes the input grab and returns at once: the
    // dialog's Toplevel. No `f` gives the dialog for a new folder.
    static std::string open(App& app, const std::optional<SharedFolderEntry>& f = std::nullopt);
};

// The information box about folder `name`, just opened, with the code the window's last status
// holds for it.
void _announce(App& app, const std::string& name);

}  // namespace kestrelink::gui
