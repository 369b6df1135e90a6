#include "gui/look.h"

#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink::gui {

namespace {

const Json& member(const Json& a, const char* key) {
    if (!a.is_object() || !a.contains(key)) throw LookupError::key(key);
    return a.at(key);
}

}  // namespace

std::string adapter_label(const Json& a) {
    std::string label = json_text(member(a, "name"));
    if (truthy(member(a, "vpn"))) label += " · VPN";
    return label;
}

void _style(tk::Interp& tk) {
    try {
        tk.call({"ttk::style", "theme", "use", "vista"});
    } catch (const tk::TkError&) {
        tk.call({"ttk::style", "theme", "use", "clam"});
    }
    const tk::Font semibold_10{"Segoe UI Semibold", 10};
    const tk::Font semibold_11{"Segoe UI Semibold", 11};
    tk.call({"ttk::style", "configure", "TNotebook", "-background", BG});
    tk.call({"ttk::style", "configure", "TNotebook.Tab", "-font", FONT, "-padding", tk::Arg::list({10, 6})});
    tk.call({"ttk::style", "configure", "Accent.TButton", "-font", semibold_10});
    tk.call({"ttk::style", "configure", "Big.TCheckbutton", "-font", semibold_11, "-background", CARD});
    tk.call({"ttk::style", "configure", "TCheckbutton", "-background", BG, "-font", FONT});
    tk.call({"ttk::style", "configure", "TRadiobutton", "-background", BG, "-font", FONT});
}

}  // namespace kestrelink::gui
