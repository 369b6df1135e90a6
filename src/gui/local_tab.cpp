/*
 * Lists this computer's printers as cards and keeps them in step with the service. Each status
 * first settles the banner and then goes to update_from, which refreshes the existing cards when
 * the same printers come in the same order and rebuilds them all otherwise. Settings dialogs
 * opened from a card are handed to the tab, so they survive such a rebuild.
 */
#include "gui/local_tab.h"

#include <algorithm>

#include "gui/app.h"
#include "gui/find_view.h"
#include "gui/local_view.h"
#include "gui/look.h"

namespace kestrelink::gui {

// Later initialisers build on earlier ones: own_, banner and scroll need the finished frame_, and
// `empty` needs scroll->inner. The members must therefore stay declared in that order. Tk's frame
// command returns the new widget's path, which becomes frame_.
LocalTab::LocalTab(const std::string& master, App& app)
    : frame_(app.tk().call({"frame", app.tk().new_path(master), "-background", BG}).text()),
      own_(app.tk(), frame_),
      app(app),
      banner(app.tk(), frame_ + ".banner", "Включить раздачу"),
      hint_row(frame_ + ".hint"),
      scroll(std::make_unique<Scrollable>(app.tk(), frame_)),
      empty(scroll->inner + ".empty") {
    tk::Interp& tk = app.tk();
    tk.call({"frame", hint_row, "-background", BG});
    tk.call({"pack", hint_row, "-fill", "x", "-padx", 14, "-pady", tk::Arg::list({12, 4})});
    const std::string hint = hint_row + ".text", refresh = hint_row + ".refresh";
    tk.call({"label", hint, "-text", "Отметьте «В сети» — и принтер увидят другие компьютеры, в том числе через VPN.",
             "-background", BG, "-foreground", MUTED, "-font", FONT});
    tk.call({"pack", hint, "-side", "left"});
    // Passes no completion handler: the cards change in update_from alone, when a status arrives.
    tk.call({"ttk::button", refresh, "-text", "Обновить список", "-command", own_.command([this] {
                 App& a = this->app;
                 a.run_bg([service = a.service] { service->refresh_printers(); });
             })});
    tk.call({"pack", refresh, "-side", "right"});

    tk.call({"pack", scroll->path(), "-fill", "both", "-expand", 1, "-padx", 14, "-pady", tk::Arg::list({4, 12})});
    // Created but not packed; update_from shows or hides it.
    tk.call({"label", empty, "-text", "", "-background", BG, "-foreground", MUTED, "-font", FONT});
    status_sub_ = app.on_status([this](const std::optional<ServiceStatus>& st) {
        if (st) {
            show_banner("");
        } else {
            const ServiceButton fix = service_button(this->app);
            show_banner(this->app.service_installed
                            ? "Служба Kestrelink установлена, но не отвечает."
                            : "Раздача принтеров выключена: этот компьютер только ищет принтеры в сети.\nЧтобы его "
                              "принтеры стали сетевыми, включите раздачу.",
                        fix.caption, fix.run);
        }
        update_from(st);
    });
}

void LocalTab::show_banner(const std::optional<std::string>& text, const std::optional<std::string>& button,
                           std::function<void()> cmd) {
    banner.show(text.value_or(""), button.value_or(""), std::move(cmd), hint_row);
}

// No status counts as an empty printer list, so the cards disappear while the service is silent.
void LocalTab::update_from(const std::optional<ServiceStatus>& st) {
    tk::Interp& tk = app.tk();
    const std::vector<PrinterEntry> ordered = st ? local_order(st->printers) : std::vector<PrinterEntry>{};
    std::vector<std::string> names;
    for (const PrinterEntry& p : ordered)
        names.push_back(p.spooler.name);
    // Compares length, names and order at once. With cards A, B, a status listing A, B updates
    // them in place, while B, A or A, B, C leads to a rebuild. Two empty lists are equal too, and
    // then the loop does nothing.
    const bool same = std::equal(names.begin(), names.end(), cards.begin(), cards.end(),
                                 [](const std::string& n, const auto& card) { return n == card.first; });
    if (same) {
        for (size_t i = 0; i < ordered.size(); ++i)
            cards[i].second->update_from(ordered[i]);
    } else {
        // The old cards go first, each destroying its frame; the new ones are packed in the order
        // local_order gave.
        cards.clear();
        for (size_t i = 0; i < ordered.size(); ++i) {
            auto card = std::make_unique<LocalCard>(scroll->inner, app, ordered[i],
                                                    [this](std::unique_ptr<PrinterDialog> d) { keep(std::move(d)); });
            tk.call({"pack", card->path(), "-fill", "x", "-pady", 5});
            cards.emplace_back(names[i], std::move(card));
        }
    }
    // Runs after either branch, because the text can change while the list stays empty: a service
    // that starts answering without printers replaces one message with the other. Forgetting a
    // label that is not packed does nothing in Tk.
    if (ordered.empty()) {
        tk.call(
            {empty, "configure", "-text",
             st ? "К этому компьютеру не подключено ни одного принтера." : "Служба не отвечает — принтеров не видно."});
        tk.call({"pack", empty, "-pady", 40});
    } else {
        tk.call({"pack", "forget", empty});
    }
}

// Closed dialogs are dropped here, when the next one arrives, so a closed dialog's object stays in
// the list until then. Open ones are kept, and several can be held at once.
void LocalTab::keep(std::unique_ptr<PrinterDialog> dialog) {
    std::erase_if(dialogs_, [](const auto& d) { return !d->is_open(); });
    dialogs_.push_back(std::move(dialog));
}

}  // namespace kestrelink::gui
