/*
 * Draws one shared folder as a card of Tk widgets and ties its buttons to requests to the service.
 * The constructor builds everything once, filling the text column from grid row 0 down to row 4.
 * Each button command keeps its own copy of what it needs and calls an action that can also run
 * without a card. The actions that change something ask first and return on a refusal; after a yes
 * they hand `run_bg` a closure with a copy of `app.service` and plain values, so nothing in the
 * closure points back to the card or the entry.
 */
#include "gui/folder_card.h"

#include <exception>

#include "gui/app.h"
#include "gui/folder_common.h"
#include "gui/folder_dialog.h"
#include "gui/folder_names.h"
#include "gui/folder_pictures.h"
#include "gui/folder_texts.h"
#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink::gui {

namespace {

// The picture and the button column span this many grid rows beside the texts, which occupy rows 0
// to 4. With a smaller span their height would be forced into fewer rows and pull the lines of
// text apart.
constexpr int CARD_ROWS = 6;

}  // namespace

// Unlike the actions below it asks no question before it uses the entry, so a reference is enough.
// A path that cannot be opened ends in the error box of `open_or_say`.
void open_folder(App& app, const SharedFolderEntry& f) {
    open_or_say(app, f.path);
}

void renew_code(App& app, SharedFolderEntry f) {
    const std::string name = f.name;
    if (!app.ask("Выдать папке «" + name +
                 "» новый код доступа?\n\nКто уже подключил её, останется подключённым; старым кодом подключить "
                 "больше не получится."))
        return;
    // The work may still run after this function has returned, so it captures the service and the
    // name by value, neither `app` nor `f`.
    app.run_bg([service = app.service, name] { service->renew_code(name); }, nullptr, nullptr, "Новый код выдан");
}

void revoke_client(App& app, SharedFolderEntry f, FolderClientEntry c) {
    const std::string name = f.name;
    const std::string host = c.host;
    if (!app.ask("Отключить " + host + " от папки «" + name +
                 "»?\n\nЧтобы подключиться снова, там понадобится код доступа."))
        return;
    // The service is told which computer to drop by its id, passed as Json; the host name serves
    // only the question and the closing message.
    app.run_bg([service = app.service, name, id = Json(c.id)] { service->revoke_client(name, id); }, nullptr, nullptr,
               host + " отключён от «" + name + "»");
}

void remove_folder(App& app, SharedFolderEntry f) {
    const std::string name = f.name;
    if (!app.ask("Закрыть сетевой доступ к папке «" + name + "»?\n\n" + f.path +
                 "\n\nСама папка и файлы останутся на месте, у подключивших её компьютеров диск перестанет "
                 "открываться."))
        return;
    // The share is closed by its network name. The path appears in the question only, to show the
    // user which folder is meant.
    app.run_bg([service = app.service, name] { service->remove_folder(name); }, nullptr, nullptr,
               "«" + name + "» больше не в сети");
}

// `card_` has to be built before `own_`, which is tied to the card's frame; the order of the
// members in the class guarantees it. The border is chosen here by the same health test that the
// picture uses below.
FolderCard::FolderCard(const std::string& master, App& app, const SharedFolderEntry& f)
    : app(app),
      f(f),
      card_(build_card(app.tk(), master, folder_healthy(f) ? BORDER_SHARED : BORDER_FAULT)),
      own_(app.tk(), card_.frame) {
    tk::Interp& tk = app.tk();
    const bool healthy = folder_healthy(f);
    tk.call({"grid", "configure", card_.canvas, "-rowspan", CARD_ROWS});
    tk.call({"grid", "configure", card_.buttons, "-rowspan", CARD_ROWS});
    // One flag decides both the colour and the badge, so a folder in trouble is grey and has no
    // badge. A folder whose state is still unset counts as unhealthy too and looks the same until
    // a card is built from a checked entry.
    draw_folder(tk::Widget(tk, card_.canvas), healthy, healthy);
    const std::string& name = f.name;
    // An absent code and an empty one are treated alike on the card: the access line shows no
    // code, and the buttons that copy and renew it are left out.
    const std::string code = f.code.value_or("");
    card_text(tk, card_, 0, name, INK, FONT_B, {"-pady", tk::Arg::list({10, 0})});
    card_text(tk, card_, 1, f.path, MUTED, FONT_S);

    // Row 2 needs two labels in different fonts and colours side by side. They are packed in a
    // frame of their own because the card's frame is managed by grid, and Tk does not let pack and
    // grid share one master.
    const std::string access = tk.new_path(card_.frame);
    tk.call({"frame", access, "-background", CARD});
    tk.call({"grid", access, "-row", 2, "-column", 1, "-sticky", "w"});
    const std::string rights = tk.new_path(access);
    tk.call({"label", rights, "-text", access_text(f.rights, !code.empty()), "-font", FONT, "-foreground", INK,
             "-background", CARD});
    tk.call({"pack", rights, "-side", "left"});
    if (!code.empty()) {
        const std::string shown = tk.new_path(access);
        const tk::FontSpec mono = tk::font_spec({"Consolas", 12});
        tk.call({"label", shown, "-text", " " + code, "-font", tk::Arg::list({mono.family, mono.size, "bold"}),
                 "-foreground", ACCENT, "-background", CARD});
        tk.call({"pack", shown, "-side", "left"});
    }

    const FolderRow3 row3 = folder_row3(f);
    // Addresses are listed only for a healthy folder, in a monospaced font so that the columns
    // padded by `address_block` line up; with no adapters the label is empty. Otherwise the row
    // gives the reason, wrapped at 560 pixels because a state text can be of any length.
    if (row3.addresses) {
        const std::string block = card_text(tk, card_, 3, address_block(name, app.adapters), INK,
                                            tk::Font{"Consolas", 10}, {"-pady", tk::Arg::list({2, 0})});
        tk.call({block, "configure", "-justify", "left"});
    } else {
        const std::string line = card_text(tk, card_, 3, row3.text, row3.colour, FONT);
        tk.call({line, "configure", "-wraplength", 560, "-justify", "left"});
    }

    // `app` is a reference, so capturing it by value would mean copying the window object itself.
    // The commands take its address instead, which requires the App to outlive them.
    App* a = &app;
    const std::string clients = tk.new_path(card_.frame);
    tk.call({"frame", clients, "-background", CARD});
    tk.call({"grid", clients, "-row", 4, "-column", 1, "-sticky", "w", "-pady", tk::Arg::list({4, 10})});
    if (f.clients.empty()) {
        const std::string none = tk.new_path(clients);
        tk.call({"label", none, "-text",
                 "Ещё никто не подключил. На другом компьютере: Kestrelink → «Найти в сети» → «Подключить».", "-font",
                 FONT_S, "-foreground", MUTED, "-background", CARD});
        tk.call({"pack", none, "-anchor", "w"});
    } else {
        const std::string head = tk.new_path(clients);
        tk.call({"label", head, "-text", "Подключили:", "-font", FONT_S, "-foreground", INK, "-background", CARD});
        tk.call({"pack", head, "-anchor", "w"});
        // Each computer gets a row frame of its own, which keeps its button next to its text
        // whatever the length of the line.
        for (const FolderClientEntry& c : f.clients) {
            const std::string row = tk.new_path(clients);
            tk.call({"frame", row, "-background", CARD});
            tk.call({"pack", row, "-fill", "x", "-anchor", "w"});
            const std::string line = tk.new_path(row);
            tk.call({"label", line, "-text", client_line(c), "-font", FONT_S, "-foreground", INK, "-background", CARD});
            tk.call({"pack", line, "-side", "left"});
            const std::string drop = tk.new_path(row);
            // `c` refers into the caller's entry, which may be gone by the time of a click, so the
            // command copies both the folder and this client.
            tk.call({"button", drop, "-text", "отключить", "-bd", 0, "-background", CARD, "-foreground", RED, "-font",
                     FONT_S, "-cursor", "hand2", "-activebackground", CARD, "-command",
                     own_.command([a, f, c] { revoke_client(*a, f, c); })});
            tk.call({"pack", drop, "-side", "left", "-padx", 8});
        }
    }

    // Offered for an unhealthy folder as well: opening it is independent of the network state, and
    // a missing folder is reported on the click.
    card_button(tk, card_, "Открыть папку", own_.command([a, f] { open_folder(*a, f); }));
    if (!code.empty()) {
        card_button(tk, card_, "Копировать код", own_.command([a, code] { _copy(*a, code); }));
        card_button(tk, card_, "Новый код", own_.command([a, f] { renew_code(*a, f); }));
    }
    // The dialog starts from the entry as it was when this card was drawn, not from a newer
    // status.
    card_button(tk, card_, "Изменить…", own_.command([a, f] { FolderDialog::open(*a, f); }));
    card_button(tk, card_, "Закрыть доступ", own_.command([a, f] { remove_folder(*a, f); }));
}

}  // namespace kestrelink::gui
