/*
 * Lays out one offered printer's picture, texts and buttons in the constructor and carries out
 * what the buttons ask. Whether `inst` holds a value decides the border, the address colour and
 * which buttons exist, so the handlers for the test page and removal are reachable from the card
 * only for an installed printer. Slow work leaves the card through App::run_bg, and the install
 * dialog goes to `open_install_` when there is one.
 */
#include "gui/remote_card.h"

#include <utility>

#include "gui/app.h"
#include "gui/find_view.h"
#include "gui/folder_common.h"
#include "gui/look.h"
#include "gui/printer_picture.h"
#include "util/log.h"

namespace kestrelink::gui {

namespace {

constexpr tk::Font ADDRESS_FONT{"Consolas", 10};

}  // namespace

RemoteCard::RemoteCard(const std::string& master, App& app, ServerEntry server, RemotePrinterEntry p,
                       std::optional<InstalledPrinterEntry> inst, OpenInstall open_install)
    : card_(build_card(app.tk(), master, inst ? BORDER_GOOD : BORDER_OFF, {"picture", "buttons"})),
      own_(app.tk(), card_.frame),
      app(app),
      server(std::move(server)),
      p(std::move(p)),
      inst(std::move(inst)),
      buttons(card_.buttons),
      open_install_(std::move(open_install)) {
    tk::Interp& tk = app.tk();
    // The parameters `server`, `p` and `inst` hide the members of the same names and were moved
    // from in the initialiser list, so the body must read the members through `this->`. The border
    // could still test the parameter, because `card_` is initialised before the move.
    const bool installed = this->inst.has_value();
    const std::string colour = status_color(this->p.status);
    const std::string& kind = this->p.kind;
    draw_printer(tk::Widget(tk, card_.canvas), kind.empty() ? "office" : kind, colour, true);

    const RemoteCardLook look = remote_card_look(this->server, this->p, this->inst);
    card_text(tk, card_, 0, look.name, INK, FONT_B, {"-pady", tk::Arg::list({10, 0})}, "name");
    card_text(tk, card_, 1, look.driver, MUTED, FONT_S, {}, "driver");
    card_text(tk, card_, 2, look.state, colour.c_str(), FONT, {}, "status");
    card_text(tk, card_, 3, look.address, installed ? GREEN : INK, ADDRESS_FONT,
              {"-sticky", "nw", "-pady", tk::Arg::list({2, 10})}, "address");

    if (installed) {
        card_button(tk, card_, "Пробная страница", own_.command([this] { test_page(); }), {.name = "test"});
        card_button(tk, card_, "Удалить", own_.command([this] { remove(); }), {.name = "remove"});
    } else {
        card_button(tk, card_, "Установить", own_.command([this] { install_dialog(); }),
                    {.accent = true, .name = "install"});
    }
    card_button(tk, card_, "Копировать адрес", own_.command([this] { copy(); }), {.name = "copy"});
}

// Gives "" in two cases: no installed copy, or a copy whose record has no name.
std::string RemoteCard::copy_name() const {
    return inst ? inst->name.value_or("") : "";
}

void RemoteCard::copy() {
    _copy(app, printer_address(server, p));
}

void RemoteCard::remove() {
    // The question lets the window's queue run, and a render it brings drops this card: only
    // what is copied here is used after it.
    App* a = &app;
    const std::string name = remote_card_look(server, p, inst).copy_name;
    const AdminJob spec = remove_spec(server, p, inst.value_or(InstalledPrinterEntry{}));
    if (!a->ask("Удалить принтер «" + name + "» с этого компьютера?")) return;
    // These lambdas may run when the card is gone, so they capture the window and copies, never
    // `this`.
    a->run_bg([finder = a->finder, spec] { elevated_ok(*finder, "--remove-printer", spec); },
              [a] { a->installed_changed(); }, nullptr, "«" + name + "» удалён");
}

void RemoteCard::install_dialog() {
    if (open_install_) {
        open_install_(server, p);
        return;
    }
    // Assigning alone would build the new dialog while the old one still existed; the reset closes
    // the old one first.
    dialog_.reset();
    dialog_ = std::make_unique<InstallDialog>(app, server, p);
}

void RemoteCard::test_page() {
    try {
        app.finder->print_test(copy_name());
    } catch (const std::exception& e) {
        // Whether the page printed is never told either: the card shows nothing of it.
        log_error("Окно: {}", e.what());
    }
}

}  // namespace kestrelink::gui
