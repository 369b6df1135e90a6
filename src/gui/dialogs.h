#pragma once
// The window's modal message boxes: titled "Kestrelink", owned by the main window or by a dialog
// over it, each returning when the user has closed it. Tests install boxes that only record.
#include <memory>
#include <string>

#include "tk/interp.h"

namespace kestrelink::gui {

enum class MessageKind { error, info };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // `parent`: the window the box belongs to (a dialog's own input errors stay over the dialog).
    virtual void message(MessageKind kind, const std::string& text, const std::string& parent = ".") = 0;
};

// Tk's message box (tk_messageBox). Window thread only; a TkError passes.
std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk);

}  // namespace kestrelink::gui
