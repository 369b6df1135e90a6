#pragma once
// What the folder cards and dialogs share: placing a dialog over the main window and bringing
// it to the front, the copy action, the state of a connected drive, the saved drive of a folder
// that another computer offers, opening a path in the desktop's file manager, and the steps
// that follow a change of the drives. Window thread only, unless said otherwise.
//
// The window settings' `mounts` (letter -> MountEntry) change on worker threads: everything
// here reads them under the settings' lock and hands out copies, never references.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/folder_mount.h"
#include "common/server_entry.h"
#include "tk/fonts.h"
#include "tk/interp.h"
#include "util/json.h"

namespace kestrelink {
class GuiSettings;
}

namespace kestrelink::gui {

class App;

// The Tk geometry ("+x+y") of a dialog `w` × `h` over a window at (x, y), `width` × `height`:
// centred across, a third of the free height above it; never left of or above the window.
std::string dialog_position(int x, int y, int width, int height, int w, int h);

// Places the withdrawn dialog `dlg` over the main window (its size as Tk asks for it), shows it
// and brings it to the front. TkError passes, except from bring_front.
void show_dialog(const std::string& dlg, App& app);

// Raises `dlg`, keeps it above every window for 300 ms (unless it is gone by then) and gives it
// the keyboard focus. A TkError ends it quietly; `dlg` may be destroyed already.
void bring_front(tk::Interp& tk, const std::string& dlg);

// A Label of a dialog `top` (background BG, lines justified left; `colour` null: Tk's own) placed
// by the grid options `grid`; its path.
std::string dialog_label(tk::Interp& tk, const std::string& top, const std::string& text, const tk::Font& font,
                         const char* colour, std::vector<tk::Arg> grid);

// The clipboard holds `txt`; the status bar says so for a while.
void _copy(App& app, const std::string& txt);

// Opens `path` (a folder, a drive root "Z:\\", a file) as the desktop would; a failure is shown
// in the error box.
void open_or_say(App& app, const std::string& path);

// The label of a folder's rights ("только чтение", "чтение и запись"); "" for any other value.
std::string rights_label(const std::string& rights);

// "connected", "unavailable", "none", or "taken" when the letter is (or is remembered as) a
// network drive to another path than the entry's `unc` (compared in lower case). One drive
// query per call; any thread.
std::string _mount_state(const MountEntry& m);

// Copies of the saved drives in the order added, each as shown_mount reads it; none when the
// settings hold no `mounts` object.
std::vector<MountEntry> saved_mounts(GuiSettings& gui);

// A copy of the first saved MountEntry (in the order added) of `server`'s computer (same
// non-empty host_id, else same ip) whose share is `name` without regard to case; none when no
// entry matches.
std::optional<MountEntry> find_mount(App& app, const ServerEntry& server, const std::string& name);
std::optional<MountEntry> find_mount(GuiSettings& gui, const ServerEntry& server, const std::string& name);

// Saves the window settings; a failure is shown ("Настройки окна не сохранены: …") and the
// caller's remaining steps still run.
void save_settings_or_say(App& app);

}  // namespace kestrelink::gui
