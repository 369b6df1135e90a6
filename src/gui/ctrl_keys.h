#pragma once
// Copy, paste, cut and select-all with Control in any keyboard layout. Tk recognises Ctrl+C,
// Ctrl+V, Ctrl+X and Ctrl+A by their Latin key symbols only; with the Russian layout the same
// keys carry «с», «м», «ч», «ф» and copying silently did nothing. The key code names the
// physical key in every layout, so a key press whose symbol is not Latin is recognised by it.
#include <optional>
#include <string>

#include "tk/key_codes.h"

namespace kestrelink::gui {

// One key press with Control held: Tk's %K, %k and the class of the widget with the focus.
struct CtrlKey {
    std::string keysym;
    long code;
    std::string widget_class;
};

// The virtual event to generate on the widget ("<<Copy>>", "<<Paste>>", "<<Cut>>",
// "<<SelectAll>>"), or none: for the Latin symbols c, v, x, a in either case (Tk's own bindings
// act then, and a second event would copy twice), for any other key, and for any widget but a
// text field (Entry, TEntry, TCombobox, TSpinbox, Text).
std::optional<std::string> _ctrl_keys_any_layout(const CtrlKey& e, const tk::KeyCodes& codes);

}  // namespace kestrelink::gui
