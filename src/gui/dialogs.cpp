#include "gui/dialogs.h"

namespace kestrelink::gui {

namespace {

class TkDialogs : public Dialogs {
public:
    explicit TkDialogs(tk::Interp& tk) : tk_(tk) {}

    void message(MessageKind kind, const std::string& text, const std::string& parent) override {
        tk_.call({"tk_messageBox", "-parent", parent, "-title", "Kestrelink", "-icon",
                  kind == MessageKind::error ? "error" : "info", "-type", "ok", "-message", text});
    }

private:
    tk::Interp& tk_;
};

}  // namespace

std::unique_ptr<Dialogs> tk_dialogs(tk::Interp& tk) {
    return std::make_unique<TkDialogs>(tk);
}

}  // namespace kestrelink::gui
