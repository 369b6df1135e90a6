/*
 * Implements the Dialogs interface with Tk's own message box and folder chooser. The three message
 * methods go through box(), which fixes the title and returns the name of the pressed button;
 * ask() alone uses that answer.
 */
#include "gui/dialogs.h"

namespace kestrelink::gui {

namespace {

class TkDialogs : public Dialogs {
public:
    explicit TkDialogs(tk::Interp& tk) : tk_(tk) {}

    void message(MessageKind kind, const std::string& text) override {
        box(".", kind == MessageKind::info ? "info" : "error", "ok", text);
    }

    bool ask(const std::string& text) override { return box(".", "question", "yesno", text) == "yes"; }

    void error_in(const std::string& owner, const std::string& text) override { box(owner, "error", "ok", text); }

    std::string choose_folder(const std::string& owner, const std::string& title) override {
        return tk_.call({"tk_chooseDirectory", "-parent", owner, "-title", title}).text();
    }

private:
    // The parent is the window the box belongs to: "." for the main window, or the path of an open
    // dialog.
    std::string box(const std::string& parent, const char* icon, const char* type, const std::string& text) {
        return tk_
            .call({"tk_messageBox", "-parent", parent, "-title", "Kestrelink", "-icon", icon, "-type", type, "-message",
                   text})
            .text();
    }

    // Held by reference, so the interpreter must outlive this object.
    tk::Interp& tk_;
};

}  // namespace

std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk) {
    return std::make_unique<TkDialogs>(tk);
}

}  // namespace kestrelink::gui
