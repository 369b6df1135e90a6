// The panel's one HTML page: this computer, its printers with their settings forms, the LPD
// switch, how to connect a client, the newest jobs. No script; built anew on every request.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/config_keys.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "common/job_record.h"
#include "common/printer_settings.h"
#include "panel/panel.h"
#include "platform/machine.h"
#include "print/spooler.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/text.h"
#include "util/time_text.h"

namespace kestrelink {

namespace {

// Upper bound on the rows of the job table, passed to jobs_copy so that no more records than this
// are requested.
constexpr size_t JOBS_SHOWN = 50;

constexpr const char* CSS = R"(
body{font:14px/1.45 Segoe UI,Arial,sans-serif;margin:0;background:#f4f5f7;color:#1d2330}
header{background:#1f3a5f;color:#fff;padding:14px 24px}
header h1{margin:0;font-size:20px} header small{opacity:.75}
main{padding:20px 24px;max-width:1150px}
table{border-collapse:collapse;width:100%;background:#fff;box-shadow:0 1px 2px #0001}
th,td{padding:8px 10px;border-bottom:1px solid #e5e7eb;text-align:left;vertical-align:top}
th{background:#eef1f5;font-weight:600}
.ok{color:#137333} .bad{color:#b3261e} .muted{color:#6b7280}
input[type=number]{width:80px} input[type=text]{width:150px}
button{padding:4px 10px;cursor:pointer}
.card{background:#fff;padding:14px 18px;margin:16px 0;box-shadow:0 1px 2px #0001}
code{background:#eef1f5;padding:1px 5px;border-radius:3px}
.msg{padding:10px 14px;margin-bottom:14px;background:#e8f0fe}
.err{background:#fce8e6}
)";

// Goes into a double-quoted title attribute without escaping, so the text must contain no double
// quotes or markup.
constexpr const char* SPLIT_TIP =
    "Для кассовых программ, которые не закрывают соединение: после паузы столько мс накопленное печатается "
    "отдельным заданием. 0 — ждать закрытия соединения.";

// The results also land inside double-quoted attributes, so this relies on html_escape covering
// the double quote as well as the angle brackets and the ampersand.
std::string esc(const std::string& s) {
    return html_escape(s);
}

// Numbers go in as digits; anything else a hand-edited file put there is escaped text.
std::string number_of(const Json& v) {
    // Fractions, strings and null take the other branch: a port stored as the string "9100" is
    // shown as escaped text.
    if (v.is_number_integer() || v.is_number_unsigned()) return json_dump(v);
    return esc(json_text(v));
}

// Decimal digits in groups of three with "," between them (5000000 -> "5,000,000").
std::string grouped(uint64_t size) {
    const std::string digits = std::to_string(size);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the count of digits left is a multiple of three. For 5000000 that
        // is at i = 1 (six left) and i = 4 (three left); `i > 0` keeps 123456 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// What one build of the page takes from the configuration and the listeners, so that the rows and
// the LPD card agree with each other.
struct Snapshot {
    Json printers_cfg;  // the configuration's printers map
    std::string admin_password;
    bool lpd_enabled = false;
    Json lpd_port;
    PrintListeners::Snapshot open;
};

// Each value read once: a page built during a change may mix old and new values, but never
// reads a map while another thread changes it.
Snapshot snapshot(Kestrelink& app) {
    Snapshot s;
    s.printers_cfg = printers_map(app.cfg);
    const Json pw = setting(app.cfg, "admin_password");
    // A value of another type leaves the password empty, and _page then shows no password field.
    if (pw.is_string()) s.admin_password = pw.get<std::string>();
    s.lpd_enabled = setting_flag(app.cfg, "lpd_enabled");
    s.lpd_port = setting(app.cfg, "lpd_port");
    s.open = app.listeners();
    return s;
}

// The real state of the port comes before the setting: a port that is open shows as open even if
// the printer is switched off in the configuration. Only a port that should be open and is not
// sends the user to the log.
std::string listener_badge(bool open, bool enabled) {
    if (open) return R"(<span class="ok">открыт</span>)";
    if (enabled) return R"(<span class="bad">не открылся — см. журнал</span>)";
    return R"(<span class="muted">выключен</span>)";
}

// `ip` and `pw_field` are inserted as they are, so the caller must pass them ready for HTML. `s`
// has to be an object, which _page checks before the call.
std::string printer_row(const SpoolerEntry& p, const Json& s, const Snapshot& snap, const std::string& ip,
                        const std::string& pw_field) {
    const std::string name = esc(p.name);
    const std::string disp = display_name_in(s, p.name);
    const auto settings = s.get<PrinterSettings>();
    const bool enabled = settings.enabled;
    const std::string title = esc(settings.title.value_or(""));
    // The fields show the stored values themselves, so that the user sees what a hand edit put
    // there and can mend it.
    const std::string port = number_of(json_member(s, printer_keys::PORT));
    const std::string queue = esc(json_text(json_member(s, printer_keys::QUEUE)));
    // Only an absent key becomes 0; a stored value of any type, null included, is kept and shown.
    const std::string split = number_of(s.value(printer_keys::SPLIT_IDLE_MS, Json(0)));

    std::string row = "\n<tr><td><b>" + esc(disp) + "</b>";
    // The name in Windows is added only where the display name differs from it, so that the user
    // can still tell which printer is meant.
    if (disp != p.name) row += R"(<br><span class="muted">в Windows: )" + name + "</span>";
    row += R"(<br><span class="muted">)" + esc(p.driver) + " · " + esc(p.port) + "\n";
    if (p.virtual_) row += " · виртуальный";
    if (p.network) row += " · уже сетевой";
    row += "</span></td>";

    const std::string state = status_text(p);
    // The colour depends on the exact text from status_text: if its wording for a ready printer
    // changes, this comparison must change too, or every printer turns red.
    row += fmt::format(R"(<td class="{}">{}<br><span class="muted">в очереди: {}</span></td>)",
                       state == "готов" ? "ok" : "bad", esc(state), p.jobs);

    row += "<td>\n<form method=\"post\" style=\"margin:0\">\n";
    // Carries the Windows name, not the title: do_POST hands it to update_printer, and the
    // configuration map is looked up by the same name. Changing the title therefore does not break
    // the link to the printer.
    row +=
        R"(<input type="hidden" name="act" value="save"><input type="hidden" name="printer" value=")" + name + "\">\n";
    row += R"(название <input type="text" name="title" value=")" + title + "\" placeholder=\"" + name +
           "\" style=\"width:220px\"><br>\n";
    // A browser leaves an unticked box out of the form, and do_POST reads the missing field as
    // switched off. The value has to stay "1", the text compared there.
    row += std::string(R"(<label><input type="checkbox" name="enabled" value="1")") + (enabled ? " checked" : "") +
           "> сетевой</label><br>\n";
    // The number is the configured port, while the badge beside it tells whether a listener is
    // open for this printer. A field left empty is saved as "0" by do_POST.
    row += R"(порт <input type="number" name="port" value=")" + port + "\"> " +
           listener_badge(snap.open.raw.count(p.name) > 0, enabled) + "<br>\n";
    row += R"(LPD-очередь <input type="text" name="queue" value=")" + queue + "\"><br>\n";
    row += std::string("<span title=\"") + SPLIT_TIP + "\">\nпауза-разделитель, мс</span> " +
           R"(<input type="number" name="split" value=")" + split + "\"><br>\n";
    row += pw_field + "<button>Сохранить</button>\n</form></td>";

    row += "<td>";
    // A printer that is not enabled gets no connection addresses, but its test page button below
    // remains.
    if (enabled) row += "<code>" + ip + ":" + port + "</code><br><code>lpd://" + ip + "/" + queue + "</code>";
    row += "\n<form method=\"post\" style=\"margin:6px 0 0\">";
    // A form of its own, so a test page request carries no settings: edits typed in the
    // neighbouring form are not saved by this button.
    row += R"(<input type="hidden" name="act" value="test"><input type="hidden" name="printer" value=")" + name +
           "\">" + pw_field + "<button>Пробная страница</button></form></td></tr>";
    return row;
}

std::string job_row(const JobRecord& j) {
    std::string first = "<td>" + esc(j.t) + "</td><td>" + esc(j.printer) + "</td><td>" + esc(j.proto) + "</td><td>" +
                        esc(j.peer) + "</td><td>" + grouped(j.size) + "</td>";
    // Turns the commas from grouped() into spaces, so 5,000,000 reads 5 000 000. The info cell is
    // appended afterwards and keeps its own commas.
    std::replace(first.begin(), first.end(), ',', ' ');
    return "<tr>" + first + "<td class=\"" + (j.ok ? "ok" : "bad") + "\">" + esc(j.info) + "</td></tr>";
}

// `ip` must arrive escaped. The words for port and queue in the socket and lpd addresses are
// placeholders that the reader replaces with values from the table.
std::string help_card(const std::string& ip) {
    return "<div class=\"card\"><b>Как подключить на другом компьютере</b>\n"
           "<p><b>Windows:</b> Параметры → Принтеры → Добавить → «Нужный принтер отсутствует в списке» →\n"
           "«Добавить принтер по TCP/IP-адресу» → адрес <code>" +
           ip +
           "</code>, порт — из таблицы\n"
           "(«Настраиваемое» → протокол <b>Raw</b>, номер порта). Драйвер — тот же, что у принтера здесь.</p>\n"
           "<p><b>1С, кассовые и этикеточные программы:</b> тип подключения «сетевой / TCP», адрес и порт из "
           "таблицы.\n"
           "Если программа держит соединение открытым и печать приходит с задержкой — задайте "
           "«паузу-разделитель» 300–500 мс.</p>\n"
           "<p><b>Linux / macOS:</b> <code>socket://" +
           ip + ":ПОРТ</code> или <code>lpd://" + ip +
           "/ОЧЕРЕДЬ</code>, драйвер этого принтера.</p>\n"
           "<p class=\"muted\">Принтер получает данные как есть (RAW). Поэтому на клиенте нужен драйвер этого же "
           "принтера\n"
           "или программа, которая сама формирует команды принтера (ESC/POS, TSPL, ZPL, PCL…).</p></div>";
}

}  // namespace

// Takes the snapshot, prepares the shared pieces (password field, address, host name), builds the
// printer and job rows, and then joins everything in page order. Text from outside is escaped
// once, where it enters the HTML or, for `ip` and `host`, when the variable is set; escaping those
// again would show entities to the user.
std::string Panel::_page(const std::string& msg, bool err) {
    const Snapshot snap = snapshot(*app);
    // The same rule as the form posts: a page shown to a rebinding site asks for the password.
    const bool local = is_this_computer(ex->peer_ip(), ex->request());
    // The field appears only when a password is set and the request does not count as coming from
    // this computer. Each form on the page receives the same `pw_field`, since each is posted on
    // its own.
    const bool need_pw = !local && !snap.admin_password.empty();
    const std::string pw_field =
        need_pw ? R"(<input type="password" name="pw" placeholder="пароль" style="width:90px">)" : "";
    const std::vector<std::string> ips = app->local_ips();
    std::string ips_text;
    for (const std::string& a : ips)
        ips_text += (ips_text.empty() ? "" : ", ") + a;
    // The first address stands for the computer in every connection example; with no address at
    // all the loopback is shown, so the examples never have a gap.
    const std::string ip = esc(ips.empty() ? "127.0.0.1" : ips.front());
    const std::string host = esc(platform::machine().host_name());

    // A copy, because the sort below reorders it and the list held by the service must stay as it
    // is.
    std::vector<SpoolerEntry> printers = *app->printers();
    // Physical before virtual, then by name in code-point order (no locale).
    std::sort(printers.begin(), printers.end(), [](const SpoolerEntry& a, const SpoolerEntry& b) {
        // When the kinds differ, `a` goes first if it is the physical one; equal kinds fall
        // through to the name. Byte comparison of UTF-8 gives the same order as code points.
        if (a.virtual_ != b.virtual_) return !a.virtual_;
        return a.name < b.name;
    });
    std::string rows;
    for (const SpoolerEntry& p : printers) {
        // Looked up by the Windows name. A printer the spooler reports but the configuration does
        // not hold gets no row.
        auto it = snap.printers_cfg.find(p.name);
        // An entry a hand edit made into something else than settings has nothing to show.
        if (it == snap.printers_cfg.end() || !it->is_object() || it->empty()) continue;
        rows += printer_row(p, *it, snap, ip, pw_field);
    }

    std::string jobs;
    for (const JobRecord& j : app->jobs_copy(JOBS_SHOWN))
        jobs += job_row(j);

    std::string page = "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">\n";
    page += fmt::format("<title>{} — {}</title>\n", APP, host);
    // The stylesheet is joined with `+`, not passed as part of a fmt format string, where its
    // braces would be read as replacement fields.
    page += std::string("<style>") + CSS + "</style></head><body>\n";
    page += fmt::format("<header><h1>{} — сетевые принтеры компьютера {}</h1>\n", APP, host);
    page += fmt::format("<small>версия {} · адреса: {} · работает с {}</small></header>\n", VERSION, esc(ips_text),
                        local_minute_text(app->started()));
    page += "<main>\n";
    // The notice comes from the query of the address, so it can be any text and is escaped here.
    if (!msg.empty()) page += fmt::format("<div class=\"msg {}\">{}</div>\n", err ? "err" : "", esc(msg));

    page += "<table><tr><th>Принтер</th><th>Состояние</th><th>Настройки</th><th>Адрес для подключения</th></tr>";
    // The "not found" row also appears when printers exist but none of them has settings to show.
    page += rows.empty() ? "\n<tr><td colspan=\"4\">Принтеров не найдено</td></tr>" : rows;
    page += "</table>\n";

    page +=
        "<div class=\"card\"><form method=\"post\" style=\"margin:0\"><input type=\"hidden\" name=\"act\" "
        "value=\"lpd\">\n";
    // Uses the same field name as the printer forms; the hidden act=lpd makes do_POST apply it to
    // the LPD switch instead of a printer.
    page += std::string("<label><input type=\"checkbox\" name=\"enabled\" value=\"1\"") +
            (snap.lpd_enabled ? " checked" : "") + ">\nLPD-сервер на порту " + number_of(snap.lpd_port) + "</label>\n";
    // The box above shows the setting and this text the listener itself, so the two can differ: a
    // ticked box beside "не работает" means LPD is enabled but not open.
    page += std::string("(") +
            (snap.open.lpd ? R"(<span class="ok">работает</span>)" : R"(<span class="muted">не работает</span>)") +
            ") " + pw_field + "\n<button>Сохранить</button></form></div>\n";

    page += help_card(ip) + "\n";

    page +=
        "<h3>Последние задания</h3>\n<table><tr><th>Время</th><th>Принтер</th><th>Протокол</th><th>Откуда</th>"
        "<th>Байт</th><th>Итог</th></tr>\n";
    page += jobs.empty() ? "<tr><td colspan=\"6\" class=\"muted\">Заданий ещё не было</td></tr>" : jobs;
    page += "</table>\n";

    page += "<p class=\"muted\">Настройки: " + esc(CONFIG_PATH()) + " · журнал: " + esc(LOG_PATH()) + "</p>\n";
    page += "</main></body></html>";
    return page;
}

}  // namespace kestrelink
