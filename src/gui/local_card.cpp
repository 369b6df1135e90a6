/*
 * Draws one local printer as a card and sends the user's clicks to the service. The constructor
 * creates the widgets and leaves the drawing to update_from, which stores each new entry in `p`
 * and redraws from it. The buttons act on that stored entry or on the fixed `name`. Requests run
 * in the background with copies of what they need, and their effect shows when a later entry
 * arrives through update_from.
 */
#include "gui/local_card.h"

#include "gui/app.h"
#include "gui/find_view.h"
#include "gui/folder_common.h"
#include "gui/local_view.h"
#include "gui/look.h"
#include "gui/printer_dialog.h"
#include "gui/printer_picture.h"
#include "tk/report.h"

namespace kestrelink::gui {

namespace {

// A fixed-width font, so that addresses on several lines stand under one another character by
// character.
const tk::Font MONO{"Consolas", 10};

}  // namespace

// The paths of title, sub, state and addr are composed here, before those widgets exist; they must
// match the names passed to card_text below.
LocalCard::LocalCard(const std::string& master, App& app, const PrinterEntry& p, KeepDialog keep)
    : card_(build_card(app.tk(), master, BORDER_OFF, {"icon", "side"})),
      own_(app.tk(), card_.frame),
      app(app),
      name(p.spooler.name),
      var(own_.var(is_shared(p) ? "1" : "0")),
      icon(card_.canvas),
      title(card_.frame + ".title"),
      sub(card_.frame + ".sub"),
      state(card_.frame + ".state"),
      addr(card_.frame + ".addr"),
      chk(card_.buttons + ".chk"),
      p(p),
      keep_(std::move(keep)) {
    tk::Interp& tk = app.tk();
    card_text(tk, card_, 0, shown_name(p), INK, FONT_B, {"-pady", tk::Arg::list({10, 0})}, "title");
    tk.call({title, "configure", "-cursor", "hand2"});
    // This row and the next two start blank: update_from at the end of the constructor fills them,
    // so first drawing and later updates share one path.
    card_text(tk, card_, 1, "", MUTED, FONT_S, {}, "sub");
    card_text(tk, card_, 2, "", INK, FONT, {}, "state");
    card_text(tk, card_, 3, "", INK, MONO, {"-sticky", "nw", "-pady", tk::Arg::list({2, 10})}, "addr");
    tk.call({addr, "configure", "-justify", "left"});

    tk.call({"ttk::checkbutton", chk, "-text", "В сети", "-style", "Big.TCheckbutton", "-variable", var.name(),
             "-command", own_.command([this] { toggle(); })});
    tk.call({"pack", chk, "-anchor", "e"});
    // One registered command serves both the rename button and a double click on the title.
    const std::string rename = own_.command([this] { configure_dialog("title"); });
    const std::string copy_button = card_button(tk, card_, "Копировать адрес", own_.command([this] { copy(); }));
    tk.call({"pack", "configure", copy_button, "-pady", tk::Arg::list({8, 2})});
    card_button(tk, card_, "Пробная страница", own_.command([this] { test(); }));
    card_button(tk, card_, "Переименовать…", rename);
    card_button(tk, card_, "Настроить…", own_.command([this] { configure_dialog(); }));
    tk.call({"bind", title, "<Double-Button-1>", tk.script({rename})});
    update_from(p);
}

// The frame may already have gone with its parent. The destructor is defined here, where
// PrinterDialog is a complete type, as destroying dialog_ requires.
LocalCard::~LocalCard() {
    if (own_.widget_exists()) tk::guarded([&] { app.tk().call({"destroy", card_.frame}); });
}

void LocalCard::update_from(const PrinterEntry& entry) {
    tk::Interp& tk = app.tk();
    // Stored first, since everything below, and later toggle, copy and configure_dialog, reads the
    // member.
    p = entry;
    const std::string en = is_shared(p) ? "1" : "0";
    // Writing the variable runs no command: only the user's click sends a request.
    if (var.get() != en) var.set(en);
    const std::string shown = shown_name(p);
    if (tk.call({title, "cget", "-text"}).text() != shown) tk.call({title, "configure", "-text", shown});
    const CardLook look = card_look(p, app.adapters, app.settings);
    tk.call({sub, "configure", "-text", look.sub});
    tk.call({state, "configure", "-text", look.state, "-foreground", look.state_color});
    draw_printer(tk::Widget(tk, icon), p.kind, look.state_color, look.badge);
    tk.call({addr, "configure", "-text", look.addr, "-foreground", look.addr_color});
    // Tk uses one of these colours without keyboard focus and the other with it; setting both
    // keeps the border the same either way.
    tk.call({card_.frame, "configure", "-highlightbackground", look.border, "-highlightcolor", look.border});
}

// The switch is not put back here if the request fails; the next update_from sets it to what the
// service reports.
void LocalCard::toggle() {
    const bool v = var.get() == "1";
    const std::string msg = "«" + shown_name(p) + "» " + (v ? "теперь в сети" : "убран из сети");
    App& a = app;
    a.run_bg([service = a.service, name = name, v] { service->share_printer(name, v); }, nullptr, nullptr, msg);
}

void LocalCard::copy() {
    const std::optional<std::string> text = copy_address(p, app.adapters);
    if (!text) {
        app.toast("Принтер не в сети");
        return;
    }
    _copy(app, *text);
}

void LocalCard::test() {
    app.run_bg([service = app.service, name = name] { service->test_page(name); }, nullptr, nullptr,
               "Пробная страница отправлена на «" + name + "»");
}

// With a keeper the dialog's ownership leaves the card, so a rebuild of the cards does not destroy
// it. Without one it replaces the card's previous dialog object, which is destroyed at that
// moment.
void LocalCard::configure_dialog(const std::optional<std::string>& focus) {
    auto dialog = std::make_unique<PrinterDialog>(app, name, p, focus.value_or("title"));
    if (keep_) {
        keep_(std::move(dialog));
    } else {
        dialog_ = std::move(dialog);
    }
}

}  // namespace kestrelink::gui
