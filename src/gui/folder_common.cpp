/*
 * Holds the steps that folder cards and dialogs have in common, in two groups. The first works on
 * Tk: it measures, places and raises a dialog, adds labels to it, and turns failures of opening or
 * saving into error boxes. The second looks up saved network drives: `saved_mounts` copies them
 * out of the settings, `find_mount` searches that copy, and `_mount_state` compares an entry with
 * what the drive letter really leads to.
 */
#include "gui/folder_common.h"

#include <algorithm>
#include <exception>

#include "folders/drives.h"
#include "folders/folder_util.h"
#include "gui/app.h"
#include "gui/folder_names.h"
#include "platform/shell.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

constexpr int TOPMOST_MS = 300;

}  // namespace

std::string rights_label(const std::string& rights) {
    for (const auto& r : RIGHTS)
        if (r.key == rights) return std::string(r.label);
    return "";
}

// A window at (100, 50) of 900 × 600 and a dialog of 500 × 300 give 100 + 200 and 50 + 100, so
// "+300+150". A dialog larger than the window would give a negative offset, which `max` turns into
// 0. A negative `x` yields "+-200", which Tk reads as a position left of the screen's origin.
std::string dialog_position(int x, int y, int width, int height, int w, int h) {
    const int left = x + std::max(0, (width - w) / 2);
    const int top = y + std::max(0, (height - h) / 3);
    return "+" + std::to_string(left) + "+" + std::to_string(top);
}

void show_dialog(const std::string& dlg, App& app) {
    tk::Interp& tk = app.tk();
    // Tk computes requested sizes when idle; without this a dialog just built would still report a
    // size that ignores its widgets.
    tk.call({"update", "idletasks"});
    const int w = static_cast<int>(tk.call({"winfo", "reqwidth", dlg}).integer());
    const int h = static_cast<int>(tk.call({"winfo", "reqheight", dlg}).integer());
    const int x = static_cast<int>(tk.call({"winfo", "rootx", "."}).integer());
    const int y = static_cast<int>(tk.call({"winfo", "rooty", "."}).integer());
    const int width = static_cast<int>(tk.call({"winfo", "width", "."}).integer());
    const int height = static_cast<int>(tk.call({"winfo", "height", "."}).integer());
    // The position is set while the dialog is still withdrawn, so it does not appear somewhere
    // else first and then jump.
    tk.call({"wm", "geometry", dlg, dialog_position(x, y, width, height, w, h)});
    tk.call({"wm", "deiconify", dlg});
    bring_front(tk, dlg);
}

void bring_front(tk::Interp& tk, const std::string& dlg) {
    try {
        tk.call({"raise", dlg});
        tk.call({"wm", "attributes", dlg, "-topmost", 1});
        // By the time this runs the surrounding `try` is long over and the dialog may be closed,
        // so the callback checks that it exists before touching it.
        tk.after(TOPMOST_MS, [&tk, dlg] {
            if (tk.call({"winfo", "exists", dlg}).integer() != 0) tk.call({"wm", "attributes", dlg, "-topmost", 0});
        });
        tk.call({"focus", "-force", dlg});
    } catch (const tk::TkError&) {
        // The dialog went away meanwhile: there is nothing left to bring forward.
    }
}

std::string dialog_label(tk::Interp& tk, const std::string& top, const std::string& text, const tk::Font& font,
                         const char* colour, std::vector<tk::Arg> grid) {
    const std::string l = tk.new_path(top);
    std::vector<tk::Arg> make{"label", l, "-text", text, "-font", font, "-background", BG, "-justify", "left"};
    if (colour) {
        make.push_back("-foreground");
        make.push_back(colour);
    }
    tk.call(make);
    // The caller passes only the options, and the command and path go in front: {"-row", 0}
    // becomes {"grid", l, "-row", 0}.
    grid.insert(grid.begin(), {"grid", l});
    tk.call(grid);
    return l;
}

void _copy(App& app, const std::string& txt) {
    tk::set_clipboard(app.tk(), txt);
    app.toast("Скопировано: " + txt);
}

void open_or_say(App& app, const std::string& path) {
    try {
        platform::shell().open(path);
    } catch (const std::exception& e) {
        app.error(e.what());
    }
}

std::string _mount_state(const MountEntry& m) {
    const auto [path, state] = drive_state(m.letter);
    // The path is compared only when the letter has a drive at all. A different path outranks both
    // "connected" and "unavailable", while a difference in case alone, such as \\host\Docs and
    // \\host\docs, does not count.
    if (state != "none" && lower(path) != lower(m.unc)) return "taken";
    return state;
}

std::vector<MountEntry> saved_mounts(GuiSettings& gui) {
    // The list is filled inside the callback because `d` may be read only while the settings are
    // locked; what leaves is a vector of copies.
    return gui.with([](const Json& d) {
        std::vector<MountEntry> out;
        const Json mounts = json_member(d, "mounts");
        if (mounts.is_object())
            for (const auto& [letter, m] : mounts.items())
                out.push_back(shown_mount(m));
        return out;
    });
}

std::optional<MountEntry> find_mount(App& app, const ServerEntry& server, const std::string& name) {
    return find_mount(*app.gui, server, name);
}

std::optional<MountEntry> find_mount(GuiSettings& gui, const ServerEntry& server, const std::string& name) {
    const std::string host_id = host_id_text(server);
    const std::string share = lower(name);
    for (MountEntry& m : saved_mounts(gui)) {
        // Without the check for an empty id, two computers whose ids are both unknown would pass
        // for the same one.
        const bool same_id = !host_id.empty() && m.host_id == host_id;
        const bool same_computer = same_id || m.ip == server.ip;
        // The vector is a temporary of this call that lives until the loop ends, so the match can
        // be moved out without touching the settings.
        if (same_computer && lower(m.share) == share) return std::move(m);
    }
    return std::nullopt;
}

void save_settings_or_say(App& app) {
    try {
        save_gui_settings(*app.gui);
    } catch (const std::exception& e) {
        app.error(std::string("Настройки окна не сохранены: ") + e.what());
    }
}

}  // namespace kestrelink::gui
