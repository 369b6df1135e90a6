/*
 * Builds the log tab and fills its two panes by separate paths. The job table follows the status:
 * the subscription made at the end of the constructor calls update_from, which redraws the rows
 * through job_cells only when the signature in _jobs_sig differs. The text box is filled on
 * demand: load_log fetches the log in the background and passes it, or the tail of the local file
 * when the call fails, to show. The buttons for the folder and the window's own log go through
 * open.
 */
#include "gui/log_tab.h"

#include <filesystem>

#include "gui/app.h"
#include "gui/folder_common.h"
#include "gui/look.h"
#include "util/conversions.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

namespace fs = std::filesystem;

// Used for the service's answer and for the local file alike, so the fallback shows as much as the
// service would.
constexpr int LOG_LINES = 400;
constexpr const char* PLACEHOLDER = "(журнал пуст или служба не отвечает)";

struct Column {
    const char* key;
    const char* heading;
    int width;
    const char* anchor;
};
// The order must match job_cells: a row's values are given to the table by position, not by key.
// The size is aligned right so that its digit groups stand under each other.
constexpr Column COLUMNS[] = {
    {"t", "Время", 140, "w"},     {"printer", "Принтер", 220, "w"}, {"proto", "Как", 50, "w"},
    {"peer", "Откуда", 120, "w"}, {"size", "Байт", 80, "e"},        {"info", "Итог", 260, "w"},
};

// A scrolled widget: `widget` filling `area` but for a vertical scroll bar at its right.
void with_scrollbar(tk::Interp& tk, const std::string& area, const std::string& widget) {
    // The link runs both ways: the bar's command scrolls the widget, and the widget's
    // -yscrollcommand moves the bar's slider. Either one alone would leave the other behind.
    const std::string bar = area + ".sb";
    tk.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", tk.script({widget, "yview"})});
    tk.call({widget, "configure", "-yscrollcommand", tk.script({bar, "set"})});
    // The bar is packed before the widget because the packer hands out space in packing order: in
    // a small window the widget shrinks and the bar stays visible.
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    tk.call({"pack", widget, "-side", "left", "-fill", "both", "-expand", 1});
}

}  // namespace

std::string group_digits(long long n) {
    // The cast comes before the minus: negating the smallest long long as a signed value would
    // overflow, while the unsigned result is its exact magnitude.
    const std::string digits = std::to_string(n < 0 ? -static_cast<unsigned long long>(n) : n);
    std::string out = n < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A blank goes before a digit when the digits still to come, this one included, are a
        // multiple of three. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving "1
        // 234 567"; `i > 0` keeps 123456 from starting with a blank.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

std::vector<std::string> job_cells(const JobRecord& job) {
    // Every cell but the size is the service's or a sender's text (a printer's or a queue's
    // name, an address, an error): shown as the log shows it, no control character reaches the
    // table's drawing.
    std::vector<std::string> cells{
        job.t, job.printer, job.proto, job.peer, group_digits(static_cast<long long>(job.size)), job.info};
    for (std::string& cell : cells)
        cell = one_line(cell);
    return cells;
}

// The button commands and the status handler capture `this`, so the tab has to stay at one
// address; the deleted copy operations see to that.
LogTab::LogTab(const std::string& master, App& app, std::string client_log)
    : app(app), path_(app.tk().new_path(master)), client_log_(std::move(client_log)), own_(app.tk()) {
    tk::Interp& tk = app.tk();
    tk.call({"frame", path_, "-background", BG});

    const std::string top = path_ + ".top";
    tk.call({"frame", top, "-background", BG});
    tk.call({"pack", top, "-fill", "x", "-padx", 14, "-pady", tk::Arg::list({12, 4})});
    tk.call({"label", top + ".h", "-text", "Задания печати", "-font", FONT_B, "-background", BG});
    tk.call({"pack", top + ".h", "-side", "left"});
    // The error_code overload returns false where the other would throw, so with a missing or
    // unreadable folder the click does nothing. The button for the window's own log works the same
    // way.
    tk.call({"ttk::button", top + ".dir", "-text", "Папка журналов", "-command", own_.command([this] {
                 std::error_code ec;
                 const std::string dir = DATA_DIR();
                 if (fs::is_directory(path_from_utf8(dir), ec)) open(dir);
             })});
    tk.call({"pack", top + ".dir", "-side", "right"});
    tk.call({"ttk::button", top + ".own", "-text", "Журнал окна", "-command", own_.command([this] {
                 std::error_code ec;
                 if (fs::exists(path_from_utf8(client_log_), ec)) open(client_log_);
             })});
    tk.call({"pack", top + ".own", "-side", "right", "-padx", 6});
    tk.call({"ttk::button", top + ".reload", "-text", "Обновить", "-command", own_.command([this] { load_log(); })});
    // Widgets packed to the right line up from the edge inwards, so the buttons read in the
    // reverse of this order: «Обновить», «Журнал окна», «Папка журналов».
    tk.call({"pack", top + ".reload", "-side", "right"});

    const std::string jobs = path_ + ".jobs";
    tk.call({"frame", jobs, "-background", BG});
    tk.call({"pack", jobs, "-fill", "both", "-expand", 1, "-padx", 14});
    tree = jobs + ".tree";
    std::vector<tk::Arg> keys;
    for (const Column& c : COLUMNS)
        keys.emplace_back(c.key);
    // "headings" without "tree" hides the treeview's built-in first column, leaving just those of
    // COLUMNS.
    tk.call({"ttk::treeview", tree, "-columns", tk::Arg::list(keys), "-show", "headings", "-height", 10});
    for (const Column& c : COLUMNS) {
        tk.call({tree, "heading", c.key, "-text", c.heading});
        tk.call({tree, "column", c.key, "-width", c.width, "-anchor", c.anchor});
    }
    tk.call({tree, "tag", "configure", "bad", "-foreground", RED});
    with_scrollbar(tk, jobs, tree);

    tk.call({"label", path_ + ".lh", "-text", "Журнал службы", "-font", FONT_B, "-background", BG});
    tk.call({"pack", path_ + ".lh", "-anchor", "w", "-padx", 14, "-pady", tk::Arg::list({10, 2})});
    const std::string log = path_ + ".log";
    tk.call({"frame", log, "-background", BG});
    tk.call({"pack", log, "-fill", "both", "-expand", 1, "-padx", 14, "-pady", tk::Arg::list({0, 12})});
    text = log + ".text";
    tk.call({"text", text, "-height", 12, "-font", tk::Font{"Consolas", 9}, "-background", LOG_BG, "-relief", "flat",
             "-wrap", "none"});
    with_scrollbar(tk, log, text);
    // An absent signature equals no pair, not even {0, ""}, so the first update always draws.
    _jobs_sig.reset();
    // Subscribed last, when the table that update_from writes to has been built.
    status_sub_ = app.on_status([this](const std::optional<ServiceStatus>& st) { update_from(st); });
}

void LogTab::update_from(const std::optional<ServiceStatus>& st) {
    const std::vector<JobRecord> jobs = st ? st->jobs : std::vector<JobRecord>{};
    // Identifies the list by its length and the time of its first job. While both stay the same
    // the table is left alone, which also keeps the user's selection and scroll position through
    // the regular polls.
    std::pair<size_t, std::string> sig{jobs.size(), jobs.empty() ? "" : jobs[0].t};
    if (sig == _jobs_sig) return;
    _jobs_sig = std::move(sig);
    tk::Interp& tk = app.tk();
    // The children of "" are all top-level rows, and delete takes them as one list, so a single
    // call empties the table.
    tk.call({tree, "delete", tk.call({tree, "children", ""})});
    for (const JobRecord& job : jobs) {
        std::vector<tk::Arg> cells;
        for (std::string& cell : job_cells(job))
            cells.emplace_back(std::move(cell));
        // The tag "bad", set up in the constructor, paints the row of a failed job red; an empty
        // tag list leaves the normal colour.
        tk.call({tree, "insert", "", "end", "-values", tk::Arg::list(cells), "-tags", job.ok ? "" : "bad"});
    }
}

void LogTab::load_log() {
    // The first function runs off the window thread, so it holds its own copy of the service
    // pointer and does not touch the tab. Only the two handlers use `this` and the widgets.
    app.run_bg<std::string>(
        life_, [service = app.service] { return service->log(LOG_LINES); }, [this](std::string& log) { show(log); },
        // The service is down: its log file on this computer, read here on the window
        // thread ("" when it cannot be read).
        [this](const std::exception&) { show(tail_file(LOG_PATH(), LOG_LINES)); });
}

void LogTab::show(const std::string& log) {
    tk::Interp& tk = app.tk();
    // "1.0" is the first character of the first line: the old log is replaced as a whole, never
    // appended to. An empty log, from the service or from the file, shows the placeholder.
    tk.call({text, "delete", "1.0", "end"});
    tk.call({text, "insert", "end", log.empty() ? PLACEHOLDER : log});
    tk.call({text, "see", "end"});
    // The box does not wrap: `see` also scrolls sideways to the end of a long last record (a
    // peer's queue name of thousands of characters), leaving every other row blank.
    tk.call({text, "xview", "moveto", 0});
}

void LogTab::open(const std::string& path) {
    open_or_say(app, path);
}

}  // namespace kestrelink::gui
