/*
 * Shows the settings of one printer in a dialog and sends the edited values to the service. build
 * makes one row per entry of a small table and stores each field's variable in vars_ under its
 * key; save reads them back by the same keys and lets printer_request check the numbers. A refused
 * value or a failed call leaves the window open with a message, and success closes it. The window
 * may go before the object does, so close can be called again later.
 */
#include "gui/printer_dialog.h"

#include <exception>
#include <optional>

#include "gui/app.h"
#include "gui/dialog_frame.h"
#include "gui/find_view.h"
#include "gui/local_view.h"
#include "gui/look.h"
#include "tk/report.h"

namespace kestrelink::gui {

namespace {

// `key` ties a row to its variable in vars_, its widget in `entries` and the constructor's
// `focus`; save looks the variables up by these same words.
struct Field {
    const char* key;
    const char* label;
    std::string initial;
    int width;  // characters
    std::string hint;
};

std::string dialog_title(const std::string& name, const PrinterEntry& p) {
    return "Настройка — " + (p.title.empty() ? name : p.title);
}

}  // namespace

PrinterDialog::PrinterDialog(App& app, const std::string& name, const PrinterEntry& p, const std::string& focus)
    : app_(app), name_(name), d(open_dialog(app.tk(), dialog_title(name, p), {.padx = 16})), own_(app.tk(), d) {
    // C++ does not run the destructor of an object whose constructor throws, so the window has to
    // be closed here before the error goes on.
    try {
        build(p, focus);
    } catch (...) {
        // No half-built window whose buttons run nothing.
        close();
        throw;
    }
}

void PrinterDialog::build(const PrinterEntry& p, const std::string& focus) {
    tk::Interp& tk = app_.tk();
    const Json& pc = p.cfg;

    // A null pause is shown as "0", the value that means switched off, so saving an untouched
    // dialog sends 0.
    const Json split = json_member(pc, "split_idle_ms");
    const Field fields[] = {
        {"title", "Название", field_text(pc, "title"), 40,
         "Как принтер называется в окне, в сети и на других компьютерах при установке.\nИмя в Windows не меняется: «" +
             name_ + "». Пусто — показывать имя из Windows."},
        {"port", "Порт RAW (JetDirect)", field_text(pc, "port"), 22, "Клиенты печатают на IP:этот порт"},
        {"queue", "Очередь LPD", field_text(pc, "queue"), 22, "Для Linux/macOS: lpd://IP/очередь"},
        {"split", "Пауза-разделитель, мс", split.is_null() ? "0" : json_text(split), 22,
         "Для кассовых программ, которые не закрывают соединение:\nпосле паузы накопленное печатается отдельным "
         "заданием. 0 — выключено."},
    };
    int row = 0;
    for (const Field& f : fields) {
        const tk::Var var = own_.var(f.initial);
        vars_.emplace(f.key, var);
        const std::string label = tk.new_path(d), entry = tk.new_path(d), hint = tk.new_path(d);
        tk.call({"label", label, "-text", f.label, "-background", BG, "-font", FONT});
        tk.call({"grid", label, "-row", row, "-column", 0, "-sticky", "w", "-pady", tk::Arg::list({6, 0})});
        tk.call({"ttk::entry", entry, "-textvariable", var.name(), "-width", f.width});
        tk.call({"grid", entry, "-row", row, "-column", 1, "-sticky", "w", "-padx", 8, "-pady", tk::Arg::list({6, 0})});
        // Compares text, since `focus` is a std::string. The whole value is selected so that
        // typing replaces it; a `focus` that matches no key leaves the focus alone.
        if (f.key == focus) {
            tk.call({"focus", entry});
            tk.call({entry, "selection", "range", 0, "end"});
        }
        tk.call({"label", hint, "-text", f.hint, "-background", BG, "-foreground", MUTED, "-font", FONT_S, "-justify",
                 "left"});
        tk.call({"grid", hint, "-row", row + 1, "-column", 0, "-columnspan", 2, "-sticky", "w"});
        entries.emplace(f.key, entry);
        // A field takes two grid rows, its entry and the hint below: the four fields fill rows 0
        // to 7 and the buttons go to row 8.
        row += 2;
    }

    // The buttons and the keys share these two commands, so Return does just what «Сохранить»
    // does, and Escape what closing does.
    const std::string save_cmd = own_.command([this] { save(); });
    const std::string close_cmd = own_.command([this] { close(); });
    dialog_buttons(tk, d, {.row = row, .columns = 2}, "Сохранить", save_cmd, close_cmd);
    // On the Toplevel, so the keys act in whichever field has the focus.
    tk.call({"bind", d, "<Return>", tk.script({save_cmd})});
    tk.call({"bind", d, "<Escape>", tk.script({close_cmd})});
    grab_dialog(tk, own_, d);
}

PrinterDialog::~PrinterDialog() {
    close();
}

void PrinterDialog::close() {
    // The check lets close run twice, as happens when a successful save is followed by the
    // destructor, without destroying a window that is already gone.
    if (is_open()) tk::guarded([&] { app_.tk().call({"destroy", d}); });
}

void PrinterDialog::save() {
    // at() throws for a key that build did not store, so a renamed field must be changed in both
    // places.
    const auto text = [&](const char* key) { return vars_.at(key).get(); };
    const std::optional<Json> request =
        printer_request(name_, text("title"), text("port"), text("queue"), text("split"));
    if (!request) {
        app_.error_in(d, "Порт и пауза — числа");
        return;
    }
    try {
        // Called directly and not through run_bg: the dialog waits for the outcome, which decides
        // whether it closes. After an error the typed values are still in the fields for another
        // try.
        app_.service->configure_printer(*request);
    } catch (const std::exception& e) {
        app_.error_in(d, e.what());
        return;
    }
    close();
}

}  // namespace kestrelink::gui
