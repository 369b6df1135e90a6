#include "gui/local_card.h"

#include <chrono>

#include "gui/app.h"
#include "gui/find_view.h"
#include "gui/folder_common.h"
#include "gui/local_tab.h"
#include "gui/local_view.h"
#include "gui/look.h"
#include "gui/printer_dialog.h"
#include "gui/printer_picture.h"
#include "tk/report.h"

namespace kestrelink::gui {

namespace {

// The service waits up to 60 s for the test page; the window a little longer for its answer.
constexpr std::chrono::seconds TEST_PAGE_TIMEOUT{70};

const tk::Font MONO{"Consolas", 10};

}  // namespace

LocalCard::LocalCard(const std::string& master, App& app, const Json& p)
    : frame_(app.tk()
                 .call({"frame", app.tk().new_path(master), "-background", CARD, "-highlightthickness", 1,
                        "-highlightbackground", BORDER_OFF, "-highlightcolor", BORDER_OFF})
                 .text()),
      own_(app.tk(), frame_),
      app(app),
      name(field_text(p, "name")),
      var(own_.var(is_shared(p) ? "1" : "0")),
      icon(frame_ + ".icon"),
      title(frame_ + ".title"),
      sub(frame_ + ".sub"),
      state(frame_ + ".state"),
      addr(frame_ + ".addr"),
      chk(frame_ + ".side.chk"),
      p(p) {
    tk::Interp& tk = app.tk();
    tk.call({"grid", "columnconfigure", frame_, 1, "-weight", 1});
    tk.call({"canvas", icon, "-width", 110, "-height", 92, "-background", CARD, "-highlightthickness", 0});
    tk.call({"grid", icon, "-row", 0, "-column", 0, "-rowspan", 4, "-sticky", "n", "-padx", tk::Arg::list({10, 6}),
             "-pady", 10});
    tk.call({"label", title, "-text", shown_name(p), "-font", FONT_B, "-foreground", INK, "-background", CARD,
             "-anchor", "w", "-cursor", "hand2"});
    tk.call({"grid", title, "-row", 0, "-column", 1, "-sticky", "w", "-pady", tk::Arg::list({10, 0})});
    tk.call({"label", sub, "-font", FONT_S, "-foreground", MUTED, "-background", CARD, "-anchor", "w"});
    tk.call({"grid", sub, "-row", 1, "-column", 1, "-sticky", "w"});
    tk.call({"label", state, "-font", FONT, "-background", CARD, "-anchor", "w"});
    tk.call({"grid", state, "-row", 2, "-column", 1, "-sticky", "w"});
    tk.call(
        {"label", addr, "-font", MONO, "-foreground", INK, "-background", CARD, "-anchor", "w", "-justify", "left"});
    tk.call({"grid", addr, "-row", 3, "-column", 1, "-sticky", "nw", "-pady", tk::Arg::list({2, 10})});

    const std::string side = frame_ + ".side";
    tk.call({"frame", side, "-background", CARD});
    tk.call({"grid", side, "-row", 0, "-column", 2, "-rowspan", 4, "-sticky", "ne", "-padx", 10, "-pady", 10});
    tk.call({"ttk::checkbutton", chk, "-text", "В сети", "-style", "Big.TCheckbutton", "-variable", var.name(),
             "-command", own_.command([this] { toggle(); })});
    tk.call({"pack", chk, "-anchor", "e"});
    const std::string rename = own_.command([this] { configure_dialog("title"); });
    const struct {
        const char* text;
        std::string command;
        tk::Arg pady;
    } buttons[] = {
        {"Копировать адрес", own_.command([this] { copy(); }), tk::Arg::list({8, 2})},
        {"Пробная страница", own_.command([this] { test(); }), 2},
        {"Переименовать…", rename, 2},
        {"Настроить…", own_.command([this] { configure_dialog(); }), 2},
    };
    for (const auto& b : buttons) {
        const std::string button = tk.new_path(side);
        tk.call({"ttk::button", button, "-text", b.text, "-command", b.command});
        tk.call({"pack", button, "-fill", "x", "-pady", b.pady});
    }
    tk.call({"bind", title, "<Double-Button-1>", tk.script({rename})});
    update_from(p);
}

LocalCard::~LocalCard() {
    if (own_.widget_exists()) tk::guarded([&] { app.tk().call({"destroy", frame_}); });
}

void LocalCard::update_from(const Json& entry) {
    tk::Interp& tk = app.tk();
    p = entry;
    const std::string en = is_shared(p) ? "1" : "0";
    // Writing the variable runs no command: only the user's click sends a request.
    if (var.get() != en) var.set(en);
    const std::string shown = shown_name(p);
    if (tk.call({title, "cget", "-text"}).text() != shown) tk.call({title, "configure", "-text", shown});
    const CardLook look = card_look(p, app.adapters, app.settings);
    tk.call({sub, "configure", "-text", look.sub});
    tk.call({state, "configure", "-text", look.state, "-foreground", look.state_color});
    draw_printer(tk::Widget(tk, icon), field_text(p, "kind"), look.state_color, look.badge);
    tk.call({addr, "configure", "-text", look.addr, "-foreground", look.addr_color});
    tk.call({frame_, "configure", "-highlightbackground", look.border, "-highlightcolor", look.border});
}

void LocalCard::toggle() {
    const bool v = var.get() == "1";
    const std::string msg = "«" + shown_name(p) + "» " + (v ? "теперь в сети" : "убран из сети");
    App& a = app;
    a.run_bg(
        [api = a.api, name = name, v] {
            return api->post("/api/printer", Json{{"name", name}, {"enabled", v}});
        },
        [&a](const Json&) { a.refresh_now(); }, nullptr, msg);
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
    app.run_bg(
        [api = app.api, name = name] {
            return api->post("/api/test", Json{{"name", name}}, TEST_PAGE_TIMEOUT);
        },
        nullptr, nullptr, "Пробная страница отправлена на «" + name + "»");
}

void LocalCard::configure_dialog(const std::optional<std::string>& focus) {
    app.local_tab->keep(std::make_unique<PrinterDialog>(app, name, p, focus.value_or("title")));
}

}  // namespace kestrelink::gui
