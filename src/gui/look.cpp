/*
 * Words an adapter's label and sets the ttk styles that the window's themed widgets share.
 */
#include "gui/look.h"

namespace kestrelink::gui {

std::string adapter_label(const AdapterEntry& a) {
    return a.vpn ? a.name + " · VPN" : a.name;
}

void _style(tk::Interp& tk) {
    try {
        // Tk offers "vista" only on Windows; elsewhere this call fails and "clam", which comes
        // with Tk everywhere, is used.
        tk.call({"ttk::style", "theme", "use", "vista"});
    } catch (const tk::TkError&) {
        tk.call({"ttk::style", "theme", "use", "clam"});
    }
    const tk::Font semibold_10{"Segoe UI Semibold", 10};
    const tk::Font semibold_11{"Segoe UI Semibold", 11};
    // ttk stores style settings per theme, so these must follow the choice of theme.
    tk.call({"ttk::style", "configure", "TNotebook", "-background", BG});
    tk.call({"ttk::style", "configure", "TNotebook.Tab", "-font", FONT, "-padding", tk::Arg::list({10, 6})});
    tk.call({"ttk::style", "configure", "Accent.TButton", "-font", semibold_10});
    tk.call({"ttk::style", "configure", "Big.TCheckbutton", "-font", semibold_11, "-background", CARD});
    tk.call({"ttk::style", "configure", "TCheckbutton", "-background", BG, "-font", FONT});
    tk.call({"ttk::style", "configure", "TRadiobutton", "-background", BG, "-font", FONT});
}

}  // namespace kestrelink::gui
