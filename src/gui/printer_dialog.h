#pragma once
// «Настройка — <printer>»: the dialog that changes a printer's title, RAW port, LPD queue and
// split pause in one request to the service. Modal (it holds the application's grab), over the
// main window, placed by the window manager.
//
//   auto dialog = std::make_unique<PrinterDialog>(app, "POS-80", p, "title");
//   // the user types; «Сохранить» or Return: save(); «Отмена», Escape or the close box: gone
//
// The fields start from the entry `p` as it was when the dialog opened (a printer the service
// has no settings for yet starts with empty port and queue). save() sends all four values on the
// window thread and waits for the service's answer (up to 30 s): the user sees the refusal of
// exactly what they typed while the dialog still shows it. Port and pause that are no whole
// numbers, and every refusal, leave the dialog open with what was typed and show an error box
// owned by the dialog; a success closes it and asks the window for a new status. The window,
// its commands and its variables go when the dialog closes; the object may outlive them.
#include <map>
#include <string>

#include "common/printer_entry.h"
#include "tk/interp.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;

class PrinterDialog {
    App& app_;
    const std::string name_;

public:
    // Builds and shows the dialog for the Windows printer `name` from its entry `p`; the field
    // `focus` ("title", "port", "queue", "split") gets the keyboard focus with its text selected.
    PrinterDialog(App& app, const std::string& name, const PrinterEntry& p, const std::string& focus);
    ~PrinterDialog();
    PrinterDialog(const PrinterDialog&) = delete;
    PrinterDialog& operator=(const PrinterDialog&) = delete;

    const std::string d;  // the Toplevel

    bool is_open() const { return own_.widget_exists(); }
    void save();
    void close();

    // The entry widget of each field by its key.
    std::map<std::string, std::string> entries;

private:
    void build(const PrinterEntry& p, const std::string& focus);

    tk::Owner own_;
    std::map<std::string, tk::Var> vars_;
};

}  // namespace kestrelink::gui
