// The panel page as a browser gets it over loopback: rows, badges, escaping, the password
// fields for other computers, the notice and the job table.
#include <gtest/gtest.h>

#include <regex>

#include "panel/panel_world.h"
#include "support/where_tests_run.h"
#include "util/url.h"

namespace kestrelink::test {
namespace {

// Counts matches that do not overlap, as the search goes on after the end of each one. `part` must
// not be empty: an empty string is found again at the same position, and the loop would not end.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// `more` adds fields or replaces the defaults: {{"driver", "X"}} changes the driver and leaves the
// name and port as they are.
Json printer(const std::string& name, const Json& more = Json::object()) {
    Json p = {{"name", name}, {"port", "USB001"}, {"driver", "Generic / Text Only"}};
    p.update(more);
    return p;
}

// A test describes its printers and settings, calls start() and then looks for literal pieces of
// HTML, so attribute order and spacing are part of what is checked.
class PanelPageTest : public ::testing::Test, public PanelWorld {
protected:
    void share(const std::string& name, int port, bool enabled = true, const std::string& title = "") {
        settings(name, {{"enabled", enabled}, {"port", port}, {"queue", "q" + std::to_string(port)}, {"title", title}});
    }
    std::string page(const std::string& target = "/", const std::string& source = "") {
        HttpReply r = get(target, {}, source);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
        return r.body;
    }
    // The row of the printer shown in bold as `shown`.
    static std::string row(const std::string& page, const std::string& shown) {
        // `shown` must be written as it stands in the HTML, already escaped, and it is the title
        // when the printer has one. A missing row gives an empty string, in which every check that
        // something is absent would pass, so such checks mean something only once the row is known
        // to exist.
        size_t at = page.find("<tr><td><b>" + shown + "</b>");
        if (at == std::string::npos) return "";
        return page.substr(at, page.find("</tr>", at) - at);
    }
};

TEST_F(PanelPageTest, FrameOfThePage) {
    // The angle brackets show that the host name is escaped, both in the page title and in the
    // heading.
    w.machine.host = "KASSA<1>";
    start();
    const std::string p = page();
    // rfind with position 0 can match only at the very start, so a result of 0 means that the page
    // begins with this text.
    EXPECT_EQ(p.rfind("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">\n<title>Kestrelink — "
                      "KASSA&lt;1&gt;</title>",
                      0),
              0u);
    EXPECT_TRUE(has(p,
                    "<style>\nbody{font:14px/1.45 Segoe UI,Arial,sans-serif;margin:0;background:#f4f5f7;"
                    "color:#1d2330}\n"));
    EXPECT_TRUE(has(p, "\n.ok{color:#137333} .bad{color:#b3261e} .muted{color:#6b7280}\n"));
    EXPECT_TRUE(has(p, "\n.err{background:#fce8e6}\n</style>"));
    EXPECT_TRUE(has(p, "<h1>Kestrelink — сетевые принтеры компьютера KASSA&lt;1&gt;</h1>"));
    // The start time is taken from the service itself, so the check does not depend on when the
    // test runs.
    EXPECT_TRUE(has(p, "<small>версия 1.3.4 · адреса: 127.0.0.1 · работает с " + local_minute_text(k().started())));
    // No usable address: the loopback everywhere an address is shown.
    EXPECT_TRUE(has(p, "адрес <code>127.0.0.1</code>, порт — из таблицы"));
    EXPECT_TRUE(has(p, "<code>socket://127.0.0.1:ПОРТ</code> или <code>lpd://127.0.0.1/ОЧЕРЕДЬ</code>"));
    EXPECT_TRUE(has(p, "<td colspan=\"4\">Принтеров не найдено</td>"));
    EXPECT_TRUE(has(p, "<td colspan=\"6\" class=\"muted\">Заданий ещё не было</td>"));
    EXPECT_TRUE(has(p, "<p class=\"muted\">Настройки: " + html_escape(CONFIG_PATH()) +
                           " · журнал: " + html_escape(LOG_PATH()) + "</p>\n</main></body></html>"));
    EXPECT_TRUE(has(p, "LPD-сервер на порту " + json_dump(w.cfg->data["lpd_port"])));
    EXPECT_TRUE(has(p, "(<span class=\"muted\">не работает</span>) "));
}

TEST_F(PanelPageTest, RowsSortedAndOnlyWithSettings) {
    KL_SKIP_ON_WINDOWS("the ports list and a port of the test's choosing are the spool folder's");
    // This port is on the Standard TCP/IP monitor, and PDF, the printer that uses it, is the one
    // whose row must say "уже сетевой".
    ports(Json::array({{{"name", "IP_10.0.0.5"}, {"monitor", "Standard TCP/IP Port"}}}));
    windows(
        Json::array({printer("zeta"), printer("PDF", {{"driver", "Microsoft Print To PDF"}, {"port", "IP_10.0.0.5"}}),
                     printer("Beta"), printer("alpha"), printer("Без записи"), printer("Пустая запись")}));
    // These four stay switched off and must still get rows: a row depends on having settings, not
    // on an open listener.
    for (const char* n : {"zeta", "PDF", "Beta", "alpha"})
        share(n, free_port(), false);
    // An entry without any fields counts as no settings, so this printer must be missing from the
    // page.
    settings("Пустая запись", Json::object());
    start();
    // The printer list is newer than the configuration: no entry yet.
    {
        // The inner block releases the lock before the page is requested, so a handler that needs
        // the configuration is not kept waiting.
        std::lock_guard hold(w.cfg->lock);
        w.cfg->data["printers"].erase("Без записи");
    }
    const std::string p = page();
    // Physical before virtual; code-point order (upper case first) within each.
    const size_t beta = p.find("<b>Beta</b>"), alpha = p.find("<b>alpha</b>"), zeta = p.find("<b>zeta</b>"),
                 pdf = p.find("<b>PDF</b>");
    // npos is the largest size_t, so a missing PDF row would satisfy the last comparison below.
    // Asserting this one is enough, because a missing name earlier in the chain makes its own
    // comparison fail.
    ASSERT_NE(pdf, std::string::npos);
    EXPECT_LT(beta, alpha);
    EXPECT_LT(alpha, zeta);
    // By name alone PDF would come between Beta and alpha; being virtual moves it behind zeta.
    EXPECT_LT(zeta, pdf);
    EXPECT_FALSE(has(p, "Без записи"));
    EXPECT_FALSE(has(p, "Пустая запись"));
    EXPECT_FALSE(has(p, "Принтеров не найдено"));
    EXPECT_TRUE(has(row(p, "PDF"), "Microsoft Print To PDF · IP_10.0.0.5\n · виртуальный · уже сетевой</span>"));
    EXPECT_FALSE(has(row(p, "Beta"), "виртуальный"));
    // The Windows name is shown separately only where a title replaces it, and Beta has no title.
    EXPECT_FALSE(has(row(p, "Beta"), "в Windows: "));
}

TEST_F(PanelPageTest, StateCellAndListenerBadge) {
    KL_SKIP_ON_WINDOWS("a paused printer and its queued jobs are the spool folder's");
    windows(Json::array({printer("Готовый"), printer("Пауза", {{"status", 1}, {"jobs", 7}}), printer("Занятый порт"),
                         printer("Выключенный")}));
    const int taken = free_port();
    // Holds the port before the service starts and until the test ends, so the service's own
    // listener on it cannot open. Opening it right away also keeps the free_port() calls below
    // from returning the same number.
    platform::Listener holder(static_cast<uint16_t>(taken), 1);
    const int ready_port = free_port(), off_port = free_port();
    share("Готовый", ready_port);
    share("Пауза", free_port(), false);
    share("Занятый порт", taken);
    share("Выключенный", off_port);
    start();
    // Switched off in the file, not yet reconciled: the listener is still open.
    settings("Выключенный", {{"enabled", false}, {"port", off_port}, {"queue", "off"}});
    const std::string p = page();

    const std::string ready = row(p, "Готовый");
    EXPECT_TRUE(has(ready, "<td class=\"ok\">готов<br><span class=\"muted\">в очереди: 0</span></td>"));
    EXPECT_TRUE(has(ready, "value=\"" + std::to_string(ready_port) + "\"> <span class=\"ok\">открыт</span>"));
    EXPECT_TRUE(has(ready, "<code>127.0.0.1:" + std::to_string(ready_port) + "</code><br><code>lpd://127.0.0.1/q" +
                               std::to_string(ready_port) + "</code>"));
    EXPECT_TRUE(has(ready, "name=\"enabled\" value=\"1\" checked>"));

    const std::string paused = row(p, "Пауза");
    EXPECT_TRUE(has(paused, "<td class=\"bad\">пауза<br><span class=\"muted\">в очереди: 7</span></td>"));
    EXPECT_TRUE(has(paused, "<span class=\"muted\">выключен</span>"));
    EXPECT_FALSE(has(paused, "<code>"));
    // The ">" directly after the value pins an unticked box, since a ticked one has " checked" in
    // between.
    EXPECT_TRUE(has(paused, "name=\"enabled\" value=\"1\">"));

    const std::string failed = row(p, "Занятый порт");
    EXPECT_TRUE(has(failed, "<span class=\"bad\">не открылся — см. журнал</span>"));
    // The address follows the `enabled` setting and not the listener: it is shown here although
    // the port did not open, and it is missing from the row of the printer just switched off,
    // although its port is still open.
    EXPECT_TRUE(has(failed, "<code>127.0.0.1:" + std::to_string(taken) + "</code>"));

    const std::string off = row(p, "Выключенный");
    EXPECT_TRUE(has(off, "<span class=\"ok\">открыт</span>"));
    EXPECT_FALSE(has(off, "<code>"));
    // The test page form is in every row.
    EXPECT_EQ(count(p, "<button>Пробная страница</button>"), 4u);
}

TEST_F(PanelPageTest, EscapedNamesAndTitles) {
    KL_SKIP_ON_WINDOWS("a port of the test's choosing (\"P&Q\") is the spool folder's");
    // Holds all five characters that HTML escaping has to replace: <, >, &, " and '.
    const std::string name = "<b>&\"'x";
    windows(Json::array({printer(name, {{"driver", "Drv <1>"}, {"port", "P&Q"}})}));
    settings(name, {{"enabled", true}, {"port", free_port()}, {"queue", "q1"}, {"title", "T<'&\">"}});
    start();
    const std::string p = page();
    const std::string n = "&lt;b&gt;&amp;&quot;&#x27;x";
    // The bold name is the title here, so the row is looked up by the escaped title, while the
    // Windows name appears below it.
    const std::string r = row(p, "T&lt;&#x27;&amp;&quot;&gt;");
    ASSERT_FALSE(r.empty());
    EXPECT_TRUE(has(r, "<br><span class=\"muted\">в Windows: " + n + "</span>"));
    EXPECT_TRUE(has(r, "Drv &lt;1&gt; · P&amp;Q"));
    // Each of the row's two forms sends the printer's name, so it must be escaped in both.
    EXPECT_EQ(count(r, "name=\"printer\" value=\"" + n + "\""), 2u);
    EXPECT_TRUE(has(r, "name=\"title\" value=\"T&lt;&#x27;&amp;&quot;&gt;\" placeholder=\"" + n + "\""));
    // Searches the whole page and not just the row, so an unescaped copy anywhere in it fails the
    // test.
    EXPECT_FALSE(has(p, name));
    EXPECT_FALSE(has(p, "T<'"));
}

TEST_F(PanelPageTest, PasswordFieldOnlyForOtherComputersWhenAPasswordIsSet) {
    windows(Json::array({printer("A"), printer("B")}));
    share("A", free_port());
    share("B", free_port(), false);
    start();
    const std::string field = R"(<input type="password" name="pw" placeholder="пароль" style="width:90px">)";
    struct Case {
        std::string password, source, dest;
        size_t fields;
        // The default lets a case leave the Host out when only the addresses matter.
        std::string host = "127.0.0.1:8100";
    };
    // Five fields are two forms for each of the two printers plus the LPD form, 2 * 2 + 1; printer
    // B is switched off and still has both of its forms. With an empty password no field appears,
    // even for another address or a foreign name.
    const Case cases[] = {
        {"s3cret", "", "127.0.0.1", 0},           // seen as ::ffff:127.0.0.1
        {"s3cret", "", "::1", 0, "[::1]:8100"},   //
        {"s3cret", "127.0.0.2", "127.0.0.1", 5},  // two forms per row and the LPD form
        {"", "127.0.0.2", "127.0.0.1", 0},
        // A foreign site's name that leads to the loopback: its posts need the password too.
        {"s3cret", "", "127.0.0.1", 5, "x"},
        {"", "", "127.0.0.1", 0, "x"},
    };
    for (const Case& c : cases) {
        w.cfg->data["admin_password"] = c.password;
        // Sent as raw bytes because a case varies the Host header and both ends of the connection.
        HttpReply r = parse_reply(raw("GET / HTTP/1.0\r\nHost: " + c.host + "\r\n\r\n", c.source, c.dest));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(count(r.body, field), c.fields) << c.source << " " << c.dest << " " << c.host;
        EXPECT_FALSE(has(r.body, "s3cret"));
    }
}

TEST_F(PanelPageTest, Notice) {
    start();
    struct Case {
        std::string query, notice;
    };
    // Only the exact value "1" marks an error; "true" leaves the class as "msg " with its trailing
    // space. Without a message there is no notice, even when err is 1.
    const Case cases[] = {
        {form_encode({{"msg", "Сохранено"}, {"err", ""}}), "<div class=\"msg \">Сохранено</div>"},
        {form_encode({{"msg", "Сохранено"}, {"err", "1"}}), "<div class=\"msg err\">Сохранено</div>"},
        {form_encode({{"msg", "Сохранено"}, {"err", "true"}}), "<div class=\"msg \">Сохранено</div>"},
        {form_encode({{"msg", "<script>"}, {"err", "1"}}), "<div class=\"msg err\">&lt;script&gt;</div>"},
        {"err=1", ""},
        {"msg=&err=1", ""},
    };
    for (const Case& c : cases) {
        const std::string p = page("/?" + c.query);
        // The fragment stops before the class name is closed, so it would catch a plain notice as
        // well as an error one.
        if (c.notice.empty())
            EXPECT_FALSE(has(p, "<div class=\"msg")) << c.query;
        else
            EXPECT_TRUE(has(p, c.notice)) << c.query;
    }
}

TEST_F(PanelPageTest, JobTable) {
    start();
    {
        JobJournal& journal = KestrelinkProbe(k()).journal();
        // With the two jobs added below the journal holds 62, and the table shows the newest 50:
        // those two and 48 of these, numbers 59 to 12.
        for (int i = 0; i < 60; ++i)
            journal.add({.t = "01.02.2026 10:00:00",
                         .printer = "Кухня",
                         .proto = "RAW",
                         .peer = "10.0.0." + std::to_string(i),
                         .size = static_cast<uint64_t>(1000 + i),
                         .ok = true,
                         .info = "задание №" + std::to_string(i)});
        journal.add({.t = "t",
                     .printer = "P<1>",
                     .proto = "LPD",
                     .peer = "::1",
                     .size = 999,
                     .ok = false,
                     .info = "ошибка <x>"});
        journal.add(
            {.t = "t", .printer = "P", .proto = "RAW", .peer = "p", .size = 5000000, .ok = true, .info = "a,b"});
    }
    const std::string p = page();
    // Cuts off the printer table, whose rows also begin with "<tr><td>". If the heading is
    // missing, substr throws on npos, and the test fails at once.
    const std::string table = p.substr(p.find("<h3>Последние задания</h3>"));
    EXPECT_EQ(count(table, "<tr><td>"), 50u);
    // The digits are grouped in threes, while the comma in "a,b" has to stay as it is.
    EXPECT_TRUE(has(table, "<td>5 000 000</td><td class=\"ok\">a,b</td>"));
    EXPECT_TRUE(has(table,
                    "<tr><td>t</td><td>P&lt;1&gt;</td><td>LPD</td><td>::1</td><td>999</td>"
                    "<td class=\"bad\">ошибка &lt;x&gt;</td></tr>"));
    // Newest first: jobs 59 down to 12.
    EXPECT_TRUE(has(table, "10.0.0.59"));
    // 1012 is the size of job 12, the oldest one still shown; job 11 is the first left out.
    EXPECT_TRUE(has(table, "<td>1 012</td>"));
    EXPECT_FALSE(has(table, "10.0.0.11<"));
    EXPECT_LT(table.find("10.0.0.59"), table.find("10.0.0.12<"));
}

// Reloading keeps any JSON object of the journal; one that is no job is left off the table.
TEST_F(PanelPageTest, KeptJournalObjectsThatAreNoJobsAreLeftOff) {
    // The same valid job stands before and after the odd line, so the test also shows that this
    // line does not end the reading or take its neighbours with it.
    const std::string job = json_dump(
        to_json(JobRecord{.t = "t", .printer = "P", .proto = "RAW", .peer = "p", .size = 1, .ok = true, .info = "i"}));
    // Written before start(), so the service finds these lines when it loads its journal.
    write_file(JOBS_PATH(), job + "\r\n{\"info\": \"от руки\"}\r\n" + job + "\r\n");
    start();
    const std::string p = page();
    const std::string table = p.substr(p.find("<h3>Последние задания</h3>"));
    EXPECT_EQ(count(table, "<tr><td>t</td>"), 2u);
    EXPECT_FALSE(has(table, "от руки"));
}

}  // namespace
}  // namespace kestrelink::test
