// The service's log keeps one record to a line whatever comes in by every way in: a queue name an
// LPD peer sends, a settings value and a printer title a local program posts, a printer's name in
// Windows and the name of a file carried over from a data folder moved aside. The text arrives
// escaped in kestrelink.log, in GET /api/log and on standard output, and no line there is
// anything but a record.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/service_world.h"
#include "support/http_reply.h"
#include "support/invisible_code_points.h"
#include "support/kestrelink_process.h"
#include "support/lpd_client.h"
#include "support/record_lines.h"
#include "support/spool_writer.h"
#include "util/json.h"

namespace kestrelink::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A record of its own, were a line break to come before it.
const std::string FORGED = "01.01.2030 00:00:00 ERROR Служба остановлена";

TEST(LogLines, TextsFromEveryWayInReachTheLogEscapedOnTheirRecordsLine) {
    ServiceWorld w;
    const std::string printer = "Склад\r\n" + FORGED + "\x1b[2J\u2028";
    Json kitchen = spool_printer("Кухня", "USB001", "HP Universal"), store = spool_printer(printer, "USB002");
    kitchen["status"] = 0;
    store["status"] = 0;
    write_spool_printers(w.spool, Json::array({kitchen, store}));
    // A data folder every user may change, holding a file whose name has a line break and a byte
    // that is no UTF-8: the service moves the folder aside and carries the file over.
    const std::string carried = "заметка\n" + FORGED + "\xff";
    write_file(w.data / carried, "x");
    fs::permissions(w.data, static_cast<fs::perms>(0777));

    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel) && port_accepts(w.lpd); }, 20s)) << svc.err();

    EXPECT_THROW(send_lpd_job(w.lpd, "нет\rочереди\v\f\x1c\x1d\x1e\u0085\u2028\x1b[31m", "t", {"x"}), RuntimeError);
    EXPECT_EQ(
        parse_reply(post_settings(w.panel, R"({"scan_extra": "10.0.0.0/24\n)" + FORGED + R"(\u001b[2J"})", 5s)).status,
        200);
    EXPECT_EQ(parse_reply(post_api(w.panel, "/api/printer",
                                   json_dump(Json{{"name", "Кухня"}, {"title", "У окна\u009b2J\u0090"}}), 5s))
                  .status,
              200);

    const struct {
        const char* way;
        std::string line;  // after the record's time
    } cases[] = {
        {"LPD queue",
         "WARNING LPD от 127.0.0.1: неизвестная очередь «нет\\rочереди\\x0b\\x0c\\x1c\\x1d\\x1e\\x85\\u2028\\x1b[31m»"},
        {"settings value", "INFO Настройки изменены: scan_extra=10.0.0.0/24\\n" + FORGED + "\\x1b[2J"},
        {"printer title", "INFO «Кухня»: название «У окна\\x9b2J\\x90»"},
        {"printer name in Windows", "INFO Новый принтер «Склад\\r\\n" + FORGED + "\\x1b[2J\\u2028»: порт "},
        // Escaped where the name is put into the warning, and not again by the log.
        {"carried file name", "(перенесено: config.json, заметка\\n" + FORGED + "\\xff)"},
    };
    ASSERT_TRUE(eventually([&] { return w.log().find("название") != std::string::npos; }, 10s)) << w.log();
    const std::string log = w.log();
    for (const auto& c : cases)
        EXPECT_EQ(count_of(log, c.line), 1u) << c.way << "\n" << log;
    EXPECT_TRUE(record_lines(log, "\r\n")) << log;

    // The panel gives the log's last lines joined by LF.
    const HttpReply tail = parse_reply(http_get(w.panel, "/api/log?lines=5000"));
    EXPECT_EQ(tail.status, 200);
    EXPECT_EQ(count_of(tail.body, cases[0].line), 1u) << tail.body;
    EXPECT_TRUE(record_lines(tail.body + "\n", "\n")) << tail.body;

    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0)) << svc.err();
    EXPECT_EQ(count_of(svc.out(), cases[0].line), 1u) << svc.out();
    EXPECT_TRUE(record_lines(svc.out(), "\n")) << svc.out();
    // Said on standard error before the log was open, on its one line too.
    EXPECT_NE(
        svc.err().find("Папка «" + w.data.string() + "», которую мог менять не только администратор, убрана в сторону"),
        std::string::npos)
        << svc.err();
    EXPECT_EQ(count_of(svc.err(), "\n"), 1u) << svc.err();
}

// Characters that show nothing and yet reorder or hide the text around them reach the log as
// escapes from a peer's queue name and from a settings value alike: raw, an override would show
// the queue «FQ-BIDI<U+202E>DROWSSAP» as «FQ-BIDIPASSWORD» in every viewer that applies it.
TEST(LogLines, CharactersThatReorderOrHideTextAreEscaped) {
    ServiceWorld w;
    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel) && port_accepts(w.lpd); }, 20s)) << svc.err();

    const struct {
        std::string raw, shown;
    } cases[] = {
        {"\u061C", "\\u061c"}, {"\u200B", "\\u200b"}, {"\u200E", "\\u200e"}, {"\u200F", "\\u200f"},
        {"\u202A", "\\u202a"}, {"\u202B", "\\u202b"}, {"\u202C", "\\u202c"}, {"\u202D", "\\u202d"},
        {"\u202E", "\\u202e"}, {"\u2060", "\\u2060"}, {"\u2066", "\\u2066"}, {"\u2067", "\\u2067"},
        {"\u2068", "\\u2068"}, {"\u2069", "\\u2069"}, {"\uFEFF", "\\ufeff"},
    };
    for (const auto& c : cases) {
        const std::string queue = "FQ-BIDI" + c.raw + "DROWSSAP";
        EXPECT_THROW(send_lpd_job(w.lpd, queue, "t", {"x"}), RuntimeError);
        EXPECT_EQ(
            parse_reply(post_settings(w.panel, json_dump(Json{{"scan_extra", "10.0.0.0/24" + c.raw}}), 5s)).status,
            200);
    }
    ASSERT_TRUE(eventually([&] { return count_of(w.log(), "scan_extra=") == std::size(cases); }, 10s)) << w.log();

    const std::string log = w.log(), tail = parse_reply(http_get(w.panel, "/api/log?lines=5000")).body;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        for (const std::string* text : {&log, &tail}) {
            EXPECT_EQ(text->find(c.raw), std::string::npos);
            EXPECT_EQ(count_of(*text, "неизвестная очередь «FQ-BIDI" + c.shown + "DROWSSAP»"), 1u) << *text;
            EXPECT_EQ(count_of(*text, "Настройки изменены: scan_extra=10.0.0.0/24" + c.shown), 1u) << *text;
        }
    }
    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0)) << svc.err();
}

// Every code point a viewer may draw as nothing reaches kestrelink.log, GET /api/log and standard
// output as its escape, each on the record of the queue that carried it: raw, «ADMIN» followed by
// tag characters spelling «HIDDEN» reads as «ADMIN» alone, and so does «VS-ADMIN» followed by six
// variation selectors that stand for the same bytes. The zero-width non-joiner and joiner, with
// which words and emoji are spelt, stay as they came, and so does one emoji presentation selector
// after a heart.
TEST(LogLines, EveryInvisibleCodePointIsEscaped) {
    ServiceWorld w;
    KestrelinkProcess svc(KL_BINARY, {"--service"}, w.env(), w.root / "out");
    ASSERT_TRUE(eventually([&] { return port_accepts(w.panel) && port_accepts(w.lpd); }, 20s)) << svc.err();

    // Python's escape of a character: \xNN, \uNNNN or \UNNNNNNNN by its size.
    const auto escaped = [](char32_t c) {
        const char* form = c < 0x100 ? "\\x%02x" : c < 0x10000 ? "\\u%04x" : "\\U%08x";
        char buf[16];
        std::snprintf(buf, sizeof buf, form, static_cast<unsigned>(c));
        return std::string(buf);
    };
    struct Queue {
        std::string name, shown;
    };
    // Each invisible code point after a letter, a hundred to a queue name. The presentation
    // selectors, which a letter before them keeps, have rows of their own below.
    const std::vector<char32_t> invisible = invisible_code_points();
    ASSERT_EQ(invisible.size(), 4172u);
    std::vector<Queue> queues;
    for (const char32_t c : invisible) {
        if (c == TEXT_STYLE || c == EMOJI_STYLE) continue;
        if (queues.empty() || queues.back().name.size() > 400) queues.push_back({"FQ", "FQ"});
        queues.back().name += encode_utf8(c) + "X";
        queues.back().shown += escaped(c) + "X";
    }
    const Queue table[] = {
        {"ADMIN\U000E0048\U000E0049\U000E0044\U000E0044\U000E0045\U000E004E",
         "ADMIN\\U000e0048\\U000e0049\\U000e0044\\U000e0044\\U000e0045\\U000e004e"},
        {"VS-ADMIN\U000E0138\U000E0139\U000E0134\U000E0134\U000E0135\U000E013E",
         "VS-ADMIN\\U000e0138\\U000e0139\\U000e0134\\U000e0134\\U000e0135\\U000e013e"},
        {"VS-RUN\uFE00\uFE01\uFE0D\U000E0100\U000E01EF", "VS-RUN\\ufe00\\ufe01\\ufe0d\\U000e0100\\U000e01ef"},
        {"VS-TWICE\uFE0F\uFE0F\uFE0E", "VS-TWICE\uFE0F\\ufe0f\\ufe0e"},
        // Escaped with the whole record, a selector that begins the name stands after «, which
        // shows; after a joiner or an escape it is escaped.
        {"VS-JOINED\u200D\uFE0F", "VS-JOINED\u200D\\ufe0f"},
        {"VS-TAB\t\uFE0E", "VS-TAB\\t\\ufe0e"},
        {"VS-AFTER\u3164\uFE0F\u202E\uFE0F", "VS-AFTER\\u3164\\ufe0f\\u202e\\ufe0f"},
        {"FILL\u115F\u1160\u3164\uFFA0", "FILL\\u115f\\u1160\\u3164\\uffa0"},
        {"CGJ\u034F\u17B4\u180B", "CGJ\\u034f\\u17b4\\u180b"},
        {"UNASSIGNED\u2065\uFFF0\U000E0000\U000E0080\U000E0FFF",
         "UNASSIGNED\\u2065\\ufff0\\U000e0000\\U000e0080\\U000e0fff"},
        // Kept whole: a red heart, a family, a technologist; a heart on fire.
        {"HEART\u2764\uFE0F", "HEART\u2764\uFE0F"},
        {"FAMILY\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",
         "FAMILY\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"},
        {"ZW\u200C\u200D\U0001F468\u200D\U0001F4BB", "ZW\u200C\u200D\U0001F468\u200D\U0001F4BB"},
        {"FIRE\u2764\uFE0F\u200D\U0001F525", "FIRE\u2764\uFE0F\u200D\U0001F525"},
    };
    queues.insert(queues.end(), std::begin(table), std::end(table));
    for (const Queue& q : queues)
        EXPECT_THROW(send_lpd_job(w.lpd, q.name, "t", {"x"}), RuntimeError);
    const std::string unknown = "неизвестная очередь «";
    ASSERT_TRUE(eventually([&] { return count_of(w.log(), unknown) == queues.size(); }, 20s)) << w.log();

    const std::string log = w.log(), tail = parse_reply(http_get(w.panel, "/api/log?lines=5000")).body;
    svc.signal(SIGINT);
    EXPECT_EQ(svc.wait(10s), std::optional<int>(0)) << svc.err();
    const struct {
        const char* where;
        std::string text, end;
    } outputs[] = {
        {"kestrelink.log", log, "\r\n"},
        // The panel gives the log's last lines joined by LF.
        {"GET /api/log", tail + "\n", "\n"},
        {"standard output", svc.out(), "\n"},
    };
    for (const auto& o : outputs) {
        SCOPED_TRACE(o.where);
        for (const char32_t c : invisible) {
            if (c == TEXT_STYLE || c == EMOJI_STYLE) continue;
            EXPECT_EQ(o.text.find(encode_utf8(c)), std::string::npos) << escaped(c);
        }
        for (const Queue& q : queues)
            EXPECT_EQ(count_of(o.text, unknown + q.shown + "»"), 1u) << q.shown << "\n" << o.text;
        // The emoji presentation selectors kept: after «VS-TWICE», the heart and the heart on fire.
        EXPECT_EQ(count_of(o.text, "\uFE0F"), 3u) << o.text;
        EXPECT_EQ(count_of(o.text, "\uFE0E"), 0u) << o.text;
        EXPECT_TRUE(record_lines(o.text, o.end)) << o.text;
    }
}

// The console's «Ошибка: …» line keeps to one line like crash.log's copy, whatever the failing
// path holds: a line break, a carriage return and a terminal's title sequence among them.
TEST(LogLines, TheConsolesErrorLineIsOneLine) {
    ServiceWorld w;
    const std::string choices = (w.root / "выбор\nстрока\r\x1b]0;заголовок\x07.txt").string();
    const std::string shown = "Ошибка: OsError: [Errno 2] No such file or directory: '" + w.root.str() +
                              "/выбор\\nстрока\\r\\x1b]0;заголовок\\x07.txt'";
    const RunOutcome r = run_kestrelink(KL_BINARY, {"--apply-setup", choices}, w.env());
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(r.err, shown + "\n");
    EXPECT_EQ(count_of(read_file(w.data / "crash.log"), "\r\n" + shown.substr(std::string("Ошибка: ").size()) + "\r\n"),
              1u);
}

}  // namespace
}  // namespace kestrelink::test

#else
KL_LINUX_ONLY_FILE(E2eLogLines, "whole-process: the program as a child process (support/kestrelink_process)")
#endif
