#include "gui/remote_card.h"

#include <utility>

#include "gui/app.h"
#include "gui/find_tab.h"
#include "gui/find_view.h"
#include "gui/folder_common.h"
#include "gui/look.h"
#include "gui/printer_picture.h"
#include "util/log.h"

namespace kestrelink::gui {

namespace {

constexpr const char* BORDER_INSTALLED = "#8fd3a8";
constexpr const char* BORDER = "#d7dde5";
constexpr tk::Font ADDRESS_FONT{"Consolas", 10};

}  // namespace

RemoteCard::RemoteCard(const std::string& master, App& app, Json server, Json p, Json inst)
    : path_(app.tk().call({"frame", app.tk().new_path(master)}).text()),
      own_(app.tk(), path_),
      app(app),
      server(std::move(server)),
      p(std::move(p)),
      inst(std::move(inst)),
      buttons(path_ + ".buttons") {
    tk::Interp& tk = app.tk();
    const bool installed = !this->inst.is_null();
    const std::string border = installed ? BORDER_INSTALLED : BORDER;
    tk.call({path_, "configure", "-background", CARD, "-highlightthickness", 1, "-highlightbackground", border,
             "-highlightcolor", border});
    tk.call({"grid", "columnconfigure", path_, 1, "-weight", 1});

    const std::string status = field_text(this->p, "status");
    const std::string colour = status_color(status);
    const std::string kind = field_text(this->p, "kind");
    const std::string picture = path_ + ".picture";
    tk.call({"canvas", picture, "-width", 110, "-height", 92, "-background", CARD, "-highlightthickness", 0});
    tk.call({"grid", picture, "-row", 0, "-column", 0, "-rowspan", 4, "-sticky", "n", "-padx", tk::Arg::list({10, 6}),
             "-pady", 10});
    draw_printer(tk::Widget(tk, picture), kind.empty() ? "office" : kind, colour, true);

    const auto text = [&](const char* name, const std::string& t, const tk::Font& font, const std::string& fg) {
        const std::string l = path_ + "." + name;
        tk.call({"label", l, "-text", t, "-font", font, "-foreground", fg, "-background", CARD});
        return l;
    };
    tk.call({"grid", text("name", field_text(this->p, "name"), FONT_B, INK), "-row", 0, "-column", 1, "-sticky", "w",
             "-pady", tk::Arg::list({10, 0})});
    tk.call({"grid", text("driver", field_text(this->p, "driver"), FONT_S, MUTED), "-row", 1, "-column", 1, "-sticky",
             "w"});
    tk.call({"grid", text("status", "● " + status, FONT, colour), "-row", 2, "-column", 1, "-sticky", "w"});
    std::string address = printer_address(this->server, this->p);
    if (installed) address += "   установлен как «" + field_text(this->inst, "name") + "»";
    tk.call({"grid", text("address", address, ADDRESS_FONT, installed ? GREEN : INK), "-row", 3, "-column", 1,
             "-sticky", "nw", "-pady", tk::Arg::list({2, 10})});

    tk.call({"frame", buttons, "-background", CARD});
    tk.call({"grid", buttons, "-row", 0, "-column", 2, "-rowspan", 4, "-sticky", "ne", "-padx", 10, "-pady", 10});
    const auto button = [&](const char* name, const char* caption, const char* style, const std::string& command) {
        const std::string b = buttons + "." + name;
        tk.call({"ttk::button", b, "-text", caption, "-style", style, "-command", command});
        tk.call({"pack", b, "-fill", "x", "-pady", 2});
    };
    if (installed) {
        button("test", "Пробная страница", "TButton", own_.command([this] { test_page(); }));
        button("remove", "Удалить", "TButton", own_.command([this] { remove(); }));
    } else {
        button("install", "Установить", "Accent.TButton", own_.command([this] { install_dialog(); }));
    }
    button("copy", "Копировать адрес", "TButton", own_.command([this] { copy(); }));
}

void RemoteCard::copy() {
    _copy(app, printer_address(server, p));
}

void RemoteCard::remove() {
    // The question lets the window's queue run, and a render it brings drops this card: only
    // what is copied here is used after it.
    App* a = &app;
    const std::string name = field_text(inst, "name");
    const Json spec = remove_spec(server, p, inst);
    if (!a->ask("Удалить принтер «" + name + "» с этого компьютера?")) return;
    a->run_bg([finder = a->finder, spec] { return finder->elevated("--remove-printer", spec); },
              [a](const Json&) { a->find_tab->refresh_installed(); }, nullptr, "«" + name + "» удалён");
}

void RemoteCard::install_dialog() {
    app.find_tab->open_install(server, p);
}

void RemoteCard::test_page() {
    try {
        app.finder->print_test(field_text(inst, "name"));
    } catch (const std::exception& e) {
        // Whether the page printed is never told either: the card shows nothing of it.
        log_error("Окно: {}", e.what());
    }
}

}  // namespace kestrelink::gui
