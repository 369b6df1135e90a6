#pragma once
// The frame every dialog of the window is built in: a Toplevel on the window's background,
// titled, over the main window, of a fixed size; the application's grab, taken once the dialog
// is on the screen; and the row of its primary button and «Отмена» at the bottom right.
//
//   const std::string top = open_dialog(tk, "Подключить «Архив»", {.withdrawn = true});
//   ...  // the dialog's fields, gridded in `top`
//   dialog_buttons(tk, top, {.row = 5, .columns = 2}, "Подключить", go, close);
//   show_dialog(top, app);
//   grab_dialog(tk, own, top);
//
// Window thread only; TkError passes.
#include <string>

#include "tk/interp.h"
#include "tk/owner.h"

namespace kestrelink::gui {

struct DialogLook {
    int padx = 18;           // the Toplevel's padding at the sides (14 above and below)
    bool withdrawn = false;  // built off the screen, for show_dialog to place and show
};

// A new Toplevel of the main window titled `title`; its path.
std::string open_dialog(tk::Interp& tk, const std::string& title, const DialogLook& look = {});

// The application's grab for `top`. X refuses a grab on a window that is not on the screen yet:
// then it is taken when the window maps, by a command that goes with `own`.
void grab_dialog(tk::Interp& tk, tk::Owner& own, const std::string& top);

// Keeps `widget`, a label or a themed radio or check button of `top` that shows another
// computer's text, within the screen: one wider than the screen's width less `top`'s padding
// gets a width in characters (its -width) that fits, and its text is cut off at the right. The
// view cuts such a text to a number of characters (shown_text.h); a character can be many
// times as wide as a letter, and a dialog wider than the screen hides its buttons.
void keep_on_screen(tk::Interp& tk, const std::string& top, const std::string& widget);

// Where the button row sits in the dialog's grid, and the names of its widgets (empty: Tk's
// next free name), for dialogs whose buttons are reached by name.
struct DialogRow {
    int row = 0;
    int columns = 1;  // the columns it spans
    std::string frame{}, ok{}, cancel{};
};

struct DialogButtons {
    std::string frame, ok, cancel;
};

// The row at the bottom right of `top`: the accented `ok_text` running `ok_command`, then
// «Отмена» running `cancel_command` (command names or scripts).
DialogButtons dialog_buttons(tk::Interp& tk, const std::string& top, const DialogRow& where, const std::string& ok_text,
                             const std::string& ok_command, const std::string& cancel_command);

}  // namespace kestrelink::gui
