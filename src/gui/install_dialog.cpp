/*
 * Builds the dialog for installing a remote printer and turns the user's answers into an elevated
 * background job. The constructor works out the texts and driver choices once, from the two
 * records and the window's list of local drivers, and binds the widgets to three Tk variables. go
 * reads those variables, has install_spec make a job of them, closes the window and hands the job
 * over. Cancelling just destroys the window, so the object can outlive it.
 */
#include "gui/install_dialog.h"

#include <utility>

#include "client/printers.h"
#include "gui/app.h"
#include "gui/dialog_frame.h"
#include "gui/find_view.h"
#include "gui/look.h"
#include "tk/report.h"

namespace kestrelink::gui {

namespace {

// The label showing this gets no wrap length, so its lines break just at the newlines written
// here; a longer line widens the dialog.
constexpr const char* GENERIC_HINT =
    "«Generic / Text Only» подходит для программ, которые сами шлют команды\nпринтера (1С, кассы, этикетки). Для "
    "печати из Word и браузера нужен\nдрайвер самого принтера.";

// Turns the driver names into arguments for one Tcl list, so that a name with blanks in it stays a
// single entry of the combobox.
std::vector<tk::Arg> as_args(const std::vector<std::string>& items) {
    return {items.begin(), items.end()};
}

}  // namespace

// Initialisation follows the member order: path_ reads the parameters before they are moved into
// the members. From title_var on, the code uses this->server and this->p, because the parameters
// of the same names are already moved from.
InstallDialog::InstallDialog(App& app, ServerEntry server, RemotePrinterEntry p)
    : path_(open_dialog(app.tk(), install_texts(server, p).title)),
      own_(app.tk(), path_),
      app(app),
      server(std::move(server)),
      p(std::move(p)),
      mode(own_.var()),
      title_var(own_.var(default_title(this->server, this->p))),
      other(own_.var(GENERIC)),
      title_entry(path_ + ".title"),
      local_radio(path_ + ".local"),
      server_radio(path_ + ".server"),
      other_radio(path_ + ".other"),
      drivers(path_ + ".drivers"),
      install_button(path_ + ".buttons.install"),
      cancel_button(path_ + ".buttons.cancel") {
    tk::Interp& tk = app.tk();
    const InstallTexts texts = install_texts(this->server, this->p);
    const InstallChoices choices = install_choices(this->p, app.local_drivers);
    mode.set(choices.mode);

    tk.call({"label", path_ + ".what", "-text", texts.origin, "-font", FONT_B, "-background", BG, "-justify", "left"});
    tk.call({"grid", path_ + ".what", "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w"});
    tk.call({"label", path_ + ".name", "-text", "Имя принтера на этом компьютере", "-font", FONT, "-background", BG});
    tk.call({"grid", path_ + ".name", "-row", 1, "-column", 0, "-sticky", "w", "-pady", tk::Arg::list({12, 0})});
    tk.call({"ttk::entry", title_entry, "-textvariable", title_var.name(), "-width", 46});
    tk.call({"grid", title_entry, "-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "ew"});
    tk.call({"label", path_ + ".driver", "-text", "Драйвер", "-font", FONT, "-background", BG});
    tk.call({"grid", path_ + ".driver", "-row", 3, "-column", 0, "-sticky", "w", "-pady", tk::Arg::list({12, 2})});

    // The three buttons share the variable `mode`, so choosing one clears the others. A disabled
    // one stays visible but cannot be chosen.
    const auto radio = [&](const std::string& path, const std::string& caption, const char* value, bool enabled) {
        tk.call({"ttk::radiobutton", path, "-text", caption, "-variable", mode.name(), "-value", value});
        if (!enabled) tk.call({path, "state", "disabled"});
    };
    radio(local_radio, texts.local_choice, "local", choices.local_enabled);
    tk.call({"grid", local_radio, "-row", 4, "-column", 0, "-columnspan", 2, "-sticky", "w"});
    radio(server_radio, texts.server_choice, "server", choices.server_enabled);
    tk.call({"grid", server_radio, "-row", 5, "-column", 0, "-columnspan", 2, "-sticky", "w"});
    // Enabled in every case, so a choice remains when neither the local nor the server driver can
    // be used.
    radio(other_radio, "Другой:", "other", true);
    tk.call({"grid", other_radio, "-row", 6, "-column", 0, "-sticky", "w"});
    tk.call({"ttk::combobox", drivers, "-textvariable", other.name(), "-state", "readonly", "-width", 38, "-values",
             tk::Arg::list(as_args(choices.drivers))});
    tk.call({"grid", drivers, "-row", 6, "-column", 1, "-sticky", "w"});
    // Picking a driver also selects "other". Without this, a user who picks from the list while
    // "local" is selected would still send "local" to install_spec.
    tk.call({"bind", drivers, "<<ComboboxSelected>>", tk.script({own_.command([this] { mode.set("other"); })})});
    tk.call({"label", path_ + ".hint", "-text", GENERIC_HINT, "-font", FONT_S, "-foreground", MUTED, "-background", BG,
             "-justify", "left"});
    tk.call({"grid", path_ + ".hint", "-row", 7, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady",
             tk::Arg::list({6, 0})});

    // These three show texts made by install_texts from the records, unlike the fixed captions
    // around them, so their width is not known in advance.
    for (const std::string& named : {path_ + ".what", local_radio, server_radio})
        keep_on_screen(tk, path_, named);

    // The names given here must agree with install_button and cancel_button, which the initialiser
    // list spells as ".buttons.install" and ".buttons.cancel".
    dialog_buttons(tk, path_, {.row = 8, .columns = 2, .frame = "buttons", .ok = "install", .cancel = "cancel"},
                   "Установить", own_.command([this] { go(); }), tk.script({"destroy", path_}));
    grab_dialog(tk, own_, path_);
}

// The window may be gone already, through the cancel button or go, hence the check. The call is
// guarded because an exception leaving a destructor would end the program.
InstallDialog::~InstallDialog() {
    if (own_.widget_exists()) tk::guarded([&] { app.tk().call({"destroy", path_}); });
}

void InstallDialog::go() {
    const std::string m = mode.get();
    // The variables are read while the window still exists; the job holds its own copy of the
    // answers.
    const AdminJob spec = install_spec(server, p, title_var.get(), m, other.get());
    const std::string title = spec.title.value_or("");
    // A job without a title and one with an empty title are refused alike. The dialog stays open
    // with the other answers kept, so the user can correct the name.
    if (title.empty()) {
        app.error_in(path_, "Укажите имя принтера");
        return;
    }
    // Both callbacks below work from this pointer or from copies and do not capture `this`, so the
    // dialog object may be destroyed while the install runs.
    App* a = &app;
    a->tk().call({"destroy", path_});
    a->status(install_status(title, m));
    a->run_bg<AdminJobResult>([finder = a->finder, spec] { return elevated_ok(*finder, "--add-printer", spec); },
                              [a](AdminJobResult& result) {
                                  // The installed printers are reported as changed before the box
                                  // is shown, so the refresh is requested ahead of the message.
                                  a->installed_changed();
                                  a->info(installed_text(result));
                              });
}

}  // namespace kestrelink::gui
