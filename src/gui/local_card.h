#pragma once
// The card of one printer of this computer on the tab «Мои принтеры»: picture, shown name,
// description, state, the addresses other computers print to, the switch «В сети» and the
// buttons «Копировать адрес», «Пробная страница», «Переименовать…» and «Настроить…».
//
//   LocalCard card(scroll.inner, app, p);   // built and shown as p says; the caller packs it
//   card.update_from(newer_p);              // every status: texts, colours, picture in place
//
// The card draws what the PrinterEntry and the window's `adapters` and `settings` say
// (gui/local_view.h); it changes the service only through the local API. Its requests run in
// the background and capture the printer's Windows name and the window, never the card: the
// tab may rebuild its cards while a request runs. Window thread only; the card's frame, widgets
// and commands go with the object (or earlier, with the frame).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/printer_entry.h"
#include "gui/card.h"
#include "tk/owner.h"
#include "util/json.h"

namespace kestrelink::gui {

class App;
class PrinterDialog;

class LocalCard {
    const CardParts card_;
    tk::Owner own_;

public:
    // Keeps a settings dialog's object while its window is open: the dialog outlives the card
    // that opened it when the cards are rebuilt.
    using KeepDialog = std::function<void(std::unique_ptr<PrinterDialog>)>;

    // A frame inside `master` for the printer `p` (its `name` is the card's for good). Without
    // `keep` the card keeps its dialog itself.
    LocalCard(const std::string& master, App& app, const PrinterEntry& p, KeepDialog keep = nullptr);
    ~LocalCard();
    LocalCard(const LocalCard&) = delete;
    LocalCard& operator=(const LocalCard&) = delete;

    const std::string& path() const { return card_.frame; }

    // Shows a newer entry of the same printer. The switch is set only when it differs from what
    // the service reports (setting it never sends a request), the shown name only when it
    // changed; everything else is drawn again.
    void update_from(const PrinterEntry& p);
    // The switch's command, after Tk has flipped `var`: shares or withdraws the printer.
    void toggle();
    // Puts the address of copy_address on the clipboard, or says the printer is not reachable.
    void copy();
    // Asks the service for the Windows test page (it waits up to 60 s for the printer).
    void test();
    // Opens the settings dialog (gui/printer_dialog.h) with the keyboard focus in the field
    // `focus` names, in the title field when it names none.
    void configure_dialog(const std::optional<std::string>& focus = std::nullopt);

    App& app;
    const std::string name;
    const tk::Var var;  // "1" shared, "0" not
    const std::string icon, title, sub, state, addr, chk;
    PrinterEntry p;  // the last entry received

private:
    KeepDialog keep_;
    std::unique_ptr<PrinterDialog> dialog_;  // without a keeper
};

}  // namespace kestrelink::gui
