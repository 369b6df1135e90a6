#pragma once
// The window's modal message boxes: over the main window, titled "Kestrelink", each returning
// when the user has closed it. Tests install boxes that only record.
#include <memory>
#include <string>

#include "tk/interp.h"

namespace kestrelink::gui {

enum class MessageKind { error, info, question };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void message(MessageKind kind, const std::string& text) = 0;
    // A Yes/No question; true for "Yes" (closing the box is "No").
    virtual bool ask(const std::string& text) = 0;
    // An error box owned by the dialog `parent`, for input the dialog refuses.
    virtual void error_over(const std::string& parent, const std::string& text) = 0;
};

// Tk's message box (tk_messageBox), parent ".". Window thread only; a TkError passes.
std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk);

}  // namespace kestrelink::gui
