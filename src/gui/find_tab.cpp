#include "gui/find_tab.h"

#include "common/gui_settings.h"
#include "gui/app.h"
#include "gui/find_view.h"
#include "gui/install_dialog.h"
#include "gui/look.h"
#include "gui/remote_card.h"
#include "gui/remote_folder_card.h"
#include "gui/scrollable.h"
#include "gui/shown_text.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

constexpr const char* HINT =
    "Поиск сам обходит свои сети и сети за VPN-маршрутами. Если принтер не нашёлся, впишите адрес компьютера с "
    "ним или сеть VPN:\n10.8.0.1   10.8.0.0/24   192.168.5.10-40   — через пробел или запятую.";

constexpr int SUMMARY_WRAP = 900;

// The share of a computer's header line that is left over and goes to no text (see draw_turn).
constexpr int HEAD_SPARE_WEIGHT = 1000;

// Cards drawn in one turn (a card takes some milliseconds to draw), and the pause between
// turns: the window answers its events between them.
constexpr size_t CARDS_PER_TURN = 10;
constexpr int TURN_PAUSE_MS = 1;

std::string saved_extra(GuiSettings& gui) {
    return gui.with([](const Json& d) { return field_text(d, "scan_extra"); });
}

// A line of text across the result list; `justify` lines up the lines of a longer text.
void list_line(tk::Interp& tk, const std::string& inner, const std::string& text, const tk::Font& font,
               const char* colour, const char* justify = "center") {
    const std::string l = tk.new_path(inner);
    tk.call({"label", l, "-text", text, "-font", font, "-foreground", colour, "-anchor", "w", "-justify", justify,
             "-background", BG});
    tk.call({"pack", l, "-fill", "x"});
}

}  // namespace

FindTab::FindTab(const std::string& master, App& app)
    : path_(app.tk().call({"frame", app.tk().new_path(master), "-background", BG}).text()),
      own_(app.tk(), path_),
      app(app),
      btn(path_ + ".top.btn"),
      extra(own_.var(saved_extra(*app.gui))),
      progress(path_ + ".progress"),
      plan(path_ + ".plan") {
    tk::Interp& tk = app.tk();
    const std::string top = path_ + ".top";
    tk.call({"frame", top, "-background", BG});
    tk.call({"pack", top, "-fill", "x", "-padx", 14, "-pady", tk::Arg::list({12, 2})});
    tk.call({"ttk::button", btn, "-text", "Найти принтеры и папки", "-style", "Accent.TButton", "-command",
             own_.command([this] { scan(); })});
    tk.call({"pack", btn, "-side", "left"});
    tk.call({"label", top + ".more", "-text", "  Ещё искать в:", "-font", FONT, "-background", BG});
    tk.call({"pack", top + ".more", "-side", "left"});
    tk.call({"ttk::entry", top + ".extra", "-textvariable", extra.name(), "-width", 44});
    tk.call({"pack", top + ".extra", "-side", "left", "-padx", 6});
    tk.call({"label", path_ + ".hint", "-text", HINT, "-font", FONT_S, "-foreground", MUTED, "-justify", "left",
             "-background", BG});
    tk.call({"pack", path_ + ".hint", "-fill", "x", "-padx", 14});
    tk.call({"label", progress, "-text", "", "-font", FONT, "-foreground", ACCENT, "-anchor", "w", "-background", BG});
    tk.call({"pack", progress, "-fill", "x", "-padx", 14, "-pady", tk::Arg::list({6, 0})});
    tk.call({"label", plan, "-text", "", "-font", FONT_S, "-foreground", MUTED, "-anchor", "w", "-justify", "left",
             "-background", BG});
    tk.call({"pack", plan, "-fill", "x", "-padx", 14});
    scroll = std::make_unique<Scrollable>(tk, path_);
    tk.call({"pack", scroll->path(), "-fill", "both", "-expand", 1, "-padx", 14, "-pady", tk::Arg::list({6, 12})});
    installed_sub_ = app.on_installed([this] { refresh_installed(); });
    mounts_sub_ = app.on_mounts([this] { render(); });
}

// Where a render stands: the computer it draws, and how many of that computer's printer and
// folder cards are drawn.
struct FindTab::Drawing {
    ShownPart part;
    size_t computer = 0;
    bool head_drawn = false;
    size_t printers = 0;
    size_t folders = 0;
    std::vector<FoundComputer> computers;  // of the result, each without its lists
};

FindTab::~FindTab() = default;

void FindTab::scan() {
    const std::string text = strip(extra.get());
    try {
        app.gui->with([&](Json& d) { d["scan_extra"] = text; });
        save_gui_settings(*app.gui);
    } catch (const std::exception& e) {
        // Left to the button alone, the failure would only reach the log and the click would
        // seem lost: the user sees why nothing starts. The text stays in the record, and the
        // next save that succeeds writes it.
        app.error(e.what());
        return;
    }
    tk::Interp& tk = app.tk();
    tk.call({btn, "state", "disabled"});
    tk.call({progress, "configure", "-text", "Ищу…"});
    const std::function<void(const std::string&)> show =
        life_.guard(std::function<void(const std::string&)>([this](const std::string& t) {
            app.tk().call({progress, "configure", "-text", t});
        }));
    app.run_bg<Scanned>(
        life_,
        [finder = app.finder, q = app.q, show, text] {
            // The scan's own thread calls this: it only queues the change of the label.
            const ScanProgress step = [q, show](const std::string& t) { q->post([show, t] { show(t); }); };
            Scanned scanned;
            scanned.result = finder->scan(text, step);
            scanned.installed = finder->installed();
            return scanned;
        },
        [this](Scanned& scanned) { _done(std::move(scanned)); }, [this](const std::exception& e) { _fail(e.what()); });
    if (app.local_drivers.empty())
        app.run_bg<std::vector<std::string>>(
            [finder = app.finder] { return finder->local_drivers(); },
            [a = &app](std::vector<std::string>& names) { a->local_drivers = std::move(names); });
}

void FindTab::_done(Scanned scanned) {
    app.tk().call({btn, "state", "!disabled"});
    result = std::move(scanned.result);
    inst = std::move(scanned.installed);
    render();
}

void FindTab::_fail(const std::string& text) {
    app.tk().call({btn, "state", "!disabled"});
    app.tk().call({progress, "configure", "-text", "Поиск не удался: " + text});
}

void FindTab::refresh_installed() {
    app.run_bg<InstalledPrinters>(
        life_, [finder = app.finder] { return finder->installed(); },
        [this](InstalledPrinters& installed) {
            inst = std::move(installed);
            render();
        });
}

void FindTab::render() {
    tk::Interp& tk = app.tk();
    ++generation_;
    drawing_.reset();
    for (const std::string& child : tk.call({"winfo", "children", scroll->inner}).items())
        tk.call({"destroy", child});
    cards_.clear();
    folder_cards_.clear();
    if (!result) return;
    tk.call({plan, "configure", "-text", plan_line(result->plan)});
    drawing_ = std::make_unique<Drawing>();
    drawing_->computers = found_computers(*result);
    tk.call({progress, "configure", "-text", scan_summary(drawing_->computers, result->plan), "-wraplength",
             SUMMARY_WRAP, "-justify", "left"});
    drawing_->part = shown_part(drawing_->computers);
    const std::string left_out = left_out_line(drawing_->part);
    if (!left_out.empty()) list_line(tk, scroll->inner, left_out, FONT, MUTED, "left");
    draw_turn(generation_);
}

void FindTab::draw_turn(unsigned long long generation) {
    // A later render, or a window that is going, ends this one.
    if (generation != generation_ || !drawing_) return;
    tk::Interp& tk = app.tk();
    Drawing& d = *drawing_;
    const std::string& inner = scroll->inner;
    size_t cards = 0;
    while (d.computer < d.part.computers.size() && cards < CARDS_PER_TURN) {
        const ServerEntry& server = d.computers[d.computer].server;
        const ServerLists& lists = d.computers[d.computer].lists;
        const ShownCards& shown = d.part.computers[d.computer];
        if (!d.head_drawn) {
            const std::string head = tk.new_path(inner);
            tk.call({"frame", head, "-background", BG});
            tk.call({"pack", head, "-fill", "x", "-pady", tk::Arg::list({10, 2})});
            tk.call({"label", head + ".host", "-text", server_title(server), "-font", FONT_B, "-foreground", INK,
                     "-background", BG, "-anchor", "w"});
            tk.call({"grid", head + ".host", "-row", 0, "-column", 0, "-sticky", "w"});
            tk.call({"label", head + ".ip", "-text", server_line(server), "-font", FONT_S, "-foreground", MUTED,
                     "-background", BG});
            tk.call({"grid", head + ".ip", "-row", 0, "-column", 1, "-sticky", "w"});
            // The name the computer chose gives way, never its address: only the name's column
            // shrinks when the line is short of room. The empty third column takes nearly all
            // the room to spare, so the address stays right after the name.
            tk.call({"grid", "columnconfigure", head, 0, "-weight", 1});
            tk.call({"grid", "columnconfigure", head, 2, "-weight", HEAD_SPARE_WEIGHT});
            if (!server.error.empty()) list_line(tk, inner, shown_text(server.error, SHOWN_LINE), FONT, RED);
            if (lists.printers.empty() && lists.folders.empty() && server.error.empty())
                list_line(tk, inner, "сетевых принтеров и папок на нём не включено", FONT_S, MUTED);
            d.head_drawn = true;
        }
        if (d.printers < shown.printers) {
            const RemotePrinterEntry& p = lists.printers[d.printers++];
            cards_.push_back(
                std::make_unique<RemoteCard>(inner, app, server, p, installed_copy(inst, server, p),
                                             [this](const ServerEntry& server, const RemotePrinterEntry& printer) {
                                                 open_install(server, printer);
                                             }));
            tk.call({"pack", cards_.back()->path(), "-fill", "x", "-pady", 4});
            ++cards;
        } else if (d.folders < shown.folders) {
            const RemoteFolderEntry& folder = lists.folders[d.folders++];
            folder_cards_.push_back(std::make_unique<RemoteFolderCard>(inner, app, server, folder));
            tk.call({"pack", folder_cards_.back()->path(), "-fill", "x", "-pady", 4});
            ++cards;
        } else {
            ++d.computer;
            d.head_drawn = false;
            d.printers = d.folders = 0;
        }
    }
    if (d.computer >= d.part.computers.size()) {
        drawing_.reset();
        return;
    }
    app.later(life_, TURN_PAUSE_MS, [this, generation] { draw_turn(generation); });
}

void FindTab::open_install(const ServerEntry& server, const RemotePrinterEntry& p) {
    dialog_.reset();
    dialog_ = std::make_unique<InstallDialog>(app, server, p);
}

}  // namespace kestrelink::gui
