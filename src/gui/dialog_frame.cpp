/*
 * Supplies the steps the dialogs share: creating the toplevel, fitting wide labels to the screen,
 * adding the button row and taking the grab. The caller keeps the path from open_dialog and passes
 * it to the others. A widget must have its text before keep_on_screen, which measures it as it
 * stands.
 */
#include "gui/dialog_frame.h"

#include <algorithm>

#include "gui/child_path.h"
#include "gui/look.h"
#include "tk/report.h"

namespace kestrelink::gui {

namespace {

// Pixels kept free beside a dialog as wide as the screen allows: its frame, and a little room.
constexpr long long SCREEN_MARGIN = 40;

}  // namespace

std::string open_dialog(tk::Interp& tk, const std::string& title, const DialogLook& look) {
    const std::string top = tk.new_path(".");
    tk.call({"toplevel", top, "-background", BG, "-padx", look.padx, "-pady", 14});
    // Tk maps a new toplevel when it next goes idle, so withdrawing it here keeps it from flashing
    // up half built.
    if (look.withdrawn) tk.call({"wm", "withdraw", top});
    tk.call({"wm", "title", top, title});
    tk.call({"wm", "transient", top, "."});
    tk.call({"wm", "resizable", top, 0, 0});
    return top;
}

void keep_on_screen(tk::Interp& tk, const std::string& top, const std::string& widget) {
    const auto wide = [&] { return tk.call({"winfo", "reqwidth", widget}).integer(); };
    // The padding counts on both sides: a 1920-pixel screen with padx 18 leaves 1920 - 36 - 40 =
    // 1844.
    const long long room = tk.call({"winfo", "screenwidth", top}).integer() -
                           2 * tk.call({top, "cget", "-padx"}).integer() - SCREEN_MARGIN;
    if (wide() <= room) return;
    // -width counts average characters: two widths tell what one adds and what the rest takes.
    tk.call({widget, "configure", "-width", 1});
    const long long one = wide();
    tk.call({widget, "configure", "-width", 2});
    // At least 1, because it is the divisor below.
    const long long each = std::max(1LL, wide() - one);
    // Here one - each is the fixed part beside the characters. If widths 1 and 2 measure 20 and 28
    // pixels, a character adds 8 and the rest takes 12; a room of 1000 gives 988 / 8 = 123
    // characters, or 996 pixels.
    tk.call({widget, "configure", "-width", std::max(1LL, (room - (one - each)) / each)});
}

void grab_dialog(tk::Interp& tk, tk::Owner& own, const std::string& top) {
    try {
        tk.call({"grab", "set", top});
    } catch (const tk::TkError&) {
        // Captures the path by value, since it runs after this function has returned.
        const std::string grab = own.command([&tk, top] { tk::guarded([&] { tk.call({"grab", "set", top}); }); });
        tk.call({"bind", top, "<Map>", tk.script({grab})});
    }
}

DialogButtons dialog_buttons(tk::Interp& tk, const std::string& top, const DialogRow& where, const std::string& ok_text,
                             const std::string& ok_command, const std::string& cancel_command) {
    DialogButtons b;
    b.frame = child_path(tk, top, where.frame);
    tk.call({"frame", b.frame, "-background", BG});
    tk.call({"grid", b.frame, "-row", where.row, "-column", 0, "-columnspan", where.columns, "-sticky", "e", "-pady",
             tk::Arg::list({14, 0})});
    b.ok = child_path(tk, b.frame, where.ok);
    tk.call({"ttk::button", b.ok, "-text", ok_text, "-style", "Accent.TButton", "-command", ok_command});
    tk.call({"pack", b.ok, "-side", "left", "-padx", 4});
    b.cancel = child_path(tk, b.frame, where.cancel);
    tk.call({"ttk::button", b.cancel, "-text", "Отмена", "-command", cancel_command});
    tk.call({"pack", b.cancel, "-side", "left"});
    return b;
}

}  // namespace kestrelink::gui
