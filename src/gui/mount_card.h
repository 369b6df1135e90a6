#pragma once
// The card of a drive this computer connected to another computer's folder (a MountEntry of
// the window settings), with its state as the folders tab found it just before: open it,
// reconnect it, disconnect it. The card keeps copies of the entry, never a reference into the
// settings: they change on worker threads.
//
//   MountCard card(list.inner, app, m, _mount_state(m));
//   tk.call({"pack", card.path(), "-fill", "x", "-pady", 5});
//
// The card object must live as long as its frame (the tab keeps its cards); its buttons hold
// copies and the window, never the card.
#include <string>

#include "common/folder_mount.h"
#include "gui/card.h"
#include "tk/owner.h"

namespace kestrelink::gui {

class App;

// The state line and its colour of a drive `letter` in state `st`.
struct MountLook {
    std::string line;
    const char* colour;
};
MountLook mount_look(const std::string& letter, const std::string& st);

// The card's two lines of the entry's folder: its share, computer and path came from that
// computer and show as the log shows them (util/text.h one_line), each on its line and cut to
// what fits (gui/shown_text.h); the path keeps its beginning, the computer's address.
struct MountLines {
    std::string name;  // "share  на host"
    std::string path;  // "unc · rights · подключена t"
};
MountLines mount_lines(const MountEntry& m);
// The question before the drive of `m` is disconnected, its path shown the same way.
std::string unmount_question(const MountEntry& m);

class MountCard {
public:
    // `st`: "connected", "unavailable", "none" or "taken".
    MountCard(const std::string& master, App& app, const MountEntry& m, const std::string& st);
    MountCard(const MountCard&) = delete;
    MountCard& operator=(const MountCard&) = delete;

    const std::string& path() const { return card_.frame; }
    // Connects the letter to the entry's folder again, in the background, with the stored logon.
    void remount();

private:
    App& app_;
    std::string letter_;
    CardParts card_;
    tk::Owner own_;
};

// Asks whether to disconnect the drive of `m` (its letter and unc); on "Yes" disconnects it in
// the background and tells its computer, then saves the settings and redraws both tabs. A letter
// that meanwhile belongs to another connection keeps it: only this entry is forgotten.
void unmount_dialog(App& app, const MountEntry& m);

// Opens "letter:\" in the file manager; a failure is shown in the error box.
void open_drive(App& app, const std::string& letter);

}  // namespace kestrelink::gui
