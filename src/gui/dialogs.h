#pragma once
// The window's modal message boxes: titled "Kestrelink", each returning when the user has
// closed it; over the main window unless they belong to a dialog. Tests install boxes that only
// record.
#include <memory>
#include <string>

#include "tk/interp.h"

namespace kestrelink::gui {

enum class MessageKind { error, info, question };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void message(MessageKind kind, const std::string& text) = 0;
    // A Yes/No question over the main window: true for "Yes" alone, false for "No" and for a
    // box closed otherwise.
    virtual bool ask(const std::string& text) = 0;
    // An error box over the dialog window `owner`: the dialog's own input errors.
    virtual void error_in(const std::string& owner, const std::string& text) = 0;
    // The folder chooser over the dialog window `owner`: the chosen folder as the chooser gives
    // it, or "" when the user cancelled.
    virtual std::string choose_folder(const std::string& owner, const std::string& title) = 0;
};

// Tk's message box (tk_messageBox), parent "." unless an owner is named. Window thread only; a
// TkError passes.
std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk);

}  // namespace kestrelink::gui
