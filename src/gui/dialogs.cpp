#include "gui/dialogs.h"

namespace kestrelink::gui {

namespace {

class TkDialogs : public Dialogs {
public:
    explicit TkDialogs(tk::Interp& tk) : tk_(tk) {}

    void message(MessageKind kind, const std::string& text) override {
        tk_.call({"tk_messageBox", "-parent", ".", "-title", "Kestrelink", "-icon",
                  kind == MessageKind::error ? "error" : "info", "-type", "ok", "-message", text});
    }

    bool ask(const std::string& text) override {
        return tk_.call({"tk_messageBox", "-parent", ".", "-title", "Kestrelink", "-icon", "question", "-type", "yesno",
                         "-message", text})
                   .text() == "yes";
    }

    void error_over(const std::string& parent, const std::string& text) override {
        tk_.call({"tk_messageBox", "-parent", parent, "-title", "Kestrelink", "-icon", "error", "-type", "ok",
                  "-message", text});
    }

private:
    tk::Interp& tk_;
};

}  // namespace

std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk) {
    return std::make_unique<TkDialogs>(tk);
}

}  // namespace kestrelink::gui
