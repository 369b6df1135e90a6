// POSTs on the panel port over real loopback connections: the body rule, the page's forms, the
// window's JSON API with its error statuses, and the folder requests of other computers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "common/printer_settings.h"
#include "fakes/memory_feed.h"
#include "folders/folder_place.h"
#include "panel/panel_world.h"
#include "platform/process_exit.h"
#include "support/test_signer.h"
#include "support/where_tests_run.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/url.h"

namespace kestrelink::test {
namespace {

using namespace std::chrono_literals;

// The whole error text of the 403 that a request to the window's API gets when it fails the window
// check. The tests compare it in full, so a change of wording in the panel has to be made here
// too.
constexpr const char* NOT_WINDOW = "только окно Kestrelink на этом компьютере";
constexpr const char* FEED_URL = "https://feed.example.test/kl";
// "Another computer": not one of the three texts that count as this one, yet loopback.
constexpr const char* OTHER = "127.0.0.2";

// The notice and flag of a redirect to the page.
struct Notice {
    // msg is the sentence shown to the user. err is "1" for a refusal or failure and empty for a
    // success; the tests check the two together, so an error worded like a success is still
    // caught.
    std::string msg;
    std::string err;
};

// Takes the redirect apart: "/?msg=Text&err=1" becomes {"Text", "1"}. The checks are EXPECTs, so a
// reply that is no redirect is recorded as a failure and the function still returns, with empty
// fields when there is no Location at all.
Notice notice_of(const HttpReply& r) {
    EXPECT_EQ(r.status, 303);
    const std::string location = r.header("Location").value_or("");
    EXPECT_EQ(location.rfind("/?", 0), 0u) << location;
    // The size check keeps substr(2) away from a location shorter than two characters, where it
    // would throw std::out_of_range and hide the clearer failure recorded just above.
    const auto q = parse_query(location.size() > 2 ? location.substr(2) : "");
    // err is always present, also when empty (parse_query drops empty values).
    EXPECT_NE(location.find("&err="), std::string::npos) << location;
    // An err that was dropped as empty reads back as "", which is why the success cases can
    // compare it with an empty string.
    return {query_value(q, "msg"), query_value(q, "err")};
}

// Tests put printers, stored folders and process answers in place before start(). After that,
// api() sends requests as the window does, with its marker, while post() adds no marker and can
// choose the source address, and raw() sends bytes exactly as written.
class PanelPostTest : public ::testing::Test, public PanelWorld {
protected:
    // One printer, shared on a free port.
    void one_printer(const std::string& name = "Кухня") {
        // Tells the service which printers Windows has, then stores settings under the same name.
        // The two must agree on the name, because it is the key under "printers" that entry() and
        // the requests use later.
        windows(Json::array({{{"name", name}, {"port", "USB001"}, {"driver", "Generic / Text Only"}}}));
        settings(name, to_json(PrinterSettings{.enabled = true, .port = free_port(), .queue = "kitchen"}));
    }
    // Returns a copy made under the lock, so a test can look at it while server threads go on
    // changing the configuration. Asking again after a request is therefore necessary: an older
    // copy doesn't follow the change.
    Json entry(const std::string& name) {
        std::lock_guard hold(w.cfg->lock);
        return w.cfg->data["printers"][name];
    }
    // A folder request of the window made for one local user, and what it gets.
    struct CallerCase {
        const char* what;
        // Empty stands for a connection whose user could not be found; the cases expect 403 for it
        // whatever the folder's rights are.
        std::optional<FakeLocalUser> caller;
        std::string path;
        Json body;
        int status;
        std::string reply;  // the body of a 200; the error text otherwise
    };
    // Makes the request of `c` and checks its answer: the user was asked about this very
    // connection (its client end against the panel's own end), and a refusal ran nothing and left
    // config.json as it was.
    void expect_for_caller(const CallerCase& c) {
        // Names the case in each failure message below, since the checks are shared by all the
        // tables that call this function.
        SCOPED_TRACE(c.what);
        const std::string config = (w.dir / "config.json").string();
        // Before the first save there may be no config.json. That state reads as an empty string,
        // so a refusal that wrongly created the file would show up as a difference too.
        auto config_text = [&] { return std::filesystem::exists(config) ? read_file(config) : std::string(); };
        users.set_caller(c.caller);
        const std::string before = config_text();
        // The fakes keep their calls over the whole test, so the counts before the request are the
        // baseline; otherwise the scripts run by an earlier accepted case would be blamed on this
        // one.
        const size_t runs = procs.calls().size(), lookups = users.lookups().size();
        const HttpReply r = api(c.path, c.body);
        // A failed ASSERT leaves only this helper, not the calling test: the loop goes on with the
        // next case. As later cases build on folders changed by earlier ones, the first failure is
        // the one to look at.
        ASSERT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(c.status == 200 ? r.body : r.error(), c.reply);
        const auto asked = users.lookups();
        // Exactly one new lookup is expected, for refusals as well as successes. The ASSERT also
        // guarantees that back() below is the lookup of this request and that the list isn't
        // empty.
        ASSERT_EQ(asked.size(), lookups + 1);
        // The IPv4 loopback appears in its IPv6-mapped form, the way an IPv6 socket reports an
        // IPv4 peer. Code that looks up the owner of the connection has to cope with this form.
        EXPECT_EQ(asked.back().client.ip, "::ffff:127.0.0.1");
        EXPECT_NE(asked.back().client.port, 0);
        EXPECT_EQ(asked.back().server.ip, "::ffff:127.0.0.1");
        EXPECT_EQ(asked.back().server.port, port());
        // An accepted request may run scripts and save the configuration, so the two checks that
        // nothing happened hold for refusals only.
        if (c.status == 200) return;
        EXPECT_EQ(procs.calls().size(), runs);
        EXPECT_EQ(config_text(), before);
    }
    // A POST with the head written out by the test (no Host or Content-Length added).
    HttpReply raw_post(const std::string& target, const std::string& headers, const std::string& body) {
        // Each header passed in must end with its own CRLF, because the CRLF added after them is
        // the blank line that closes the head. With empty headers it directly follows the Host
        // line.
        return parse_reply(raw("POST " + target + " HTTP/1.0\r\nHost: " + host() + "\r\n" + headers + "\r\n" + body));
    }
};

TEST_F(PanelPostTest, BodyLengthRule) {
    start();
    // The pad makes the JSON longer than the 65536 bytes that are read of a body, so the text
    // breaks off inside the string of a's.
    const std::string big_json = json_dump(Json{{"lpd_enabled", false}, {"pad", std::string(70000, 'a')}});
    // The field after the cut is lost, so the form has no action left.
    const std::string big_form = "pad=" + std::string(65536, 'a') + "&act=lpd&enabled=1";
    // A complete header line with its CRLF, so a Content-Length line can simply be appended.
    // Without it the refresh cases would stop at the window check and say nothing about the body.
    const std::string marker = std::string(WINDOW_HEADER) + ": " + std::string(WINDOW_MARKER) + "\r\n";
    struct Case {
        std::string what, target, headers, body;
        int status;
        std::string expect;  // the notice of a redirect, or the JSON reply
    };
    // With no length, an empty one or a negative one, the body counts as empty. The form then has
    // no action, and refresh succeeds although the bytes sent are broken JSON: had they been read,
    // the answer would be 400. The cut form has "pad=" and 65532 a's left, and no act.
    const Case cases[] = {
        {"form, no length", "/", "", "act=lpd&enabled=1", 303, "Непонятное действие"},
        {"form, empty length", "/", "Content-Length:\r\n", "act=lpd&enabled=1", 303, "Непонятное действие"},
        {"form, negative length", "/", "Content-Length: -17\r\n", "act=lpd&enabled=1", 303, "Непонятное действие"},
        {"form, cut after 65536 bytes", "/", "Content-Length: " + std::to_string(big_form.size()) + "\r\n", big_form,
         303, "Непонятное действие"},
        {"refresh, no length", "/api/refresh", marker, "{\"x\": 1", 200, R"({"ok": true})"},
        {"refresh, empty length", "/api/refresh", marker + "Content-Length: \r\n", "[", 200, R"({"ok": true})"},
        {"refresh, negative length", "/api/refresh", marker + "Content-Length: -1\r\n", "[", 200, R"({"ok": true})"},
        {"refresh, exact length", "/api/refresh", marker + "Content-Length: 2\r\n", "{}", 200, R"({"ok": true})"},
    };
    for (const Case& c : cases) {
        HttpReply r = raw_post(c.target, c.headers, c.body);
        ASSERT_EQ(r.status, c.status) << c.what;
        if (c.status == 303) {
            EXPECT_EQ(notice_of(r).msg, c.expect) << c.what;
            EXPECT_EQ(notice_of(r).err, "1") << c.what;
        } else {
            EXPECT_EQ(r.body, c.expect) << c.what;
        }
    }
    // Nothing of the LPD switch happened.
    EXPECT_EQ(w.cfg->data["lpd_enabled"], false);

    // The JSON is one line and 65536 bytes of it are kept, so the reader runs out of text at
    // column 65537, one past the last byte. A body that is too long is thus refused as broken text
    // and not applied in part.
    HttpReply cut =
        raw_post("/api/settings", marker + "Content-Length: " + std::to_string(big_json.size()) + "\r\n", big_json);
    EXPECT_EQ(cut.status, 400);
    EXPECT_EQ(cut.error(), "JSON не читается: строка 1, столбец 65537 — текст оборвался");
}

TEST_F(PanelPostTest, DeeplyNestedBodyIsRefusedAndServingGoesOn) {
    // The bodies are nested some 32000 levels deep against a limit of 64. A reader that recursed
    // without a bound could use up the stack and end the whole process, which is why the test also
    // asks for pages afterwards.
    start();
    // 64,000 bytes: within the body bound, so all of it reaches the reader.
    const std::string deep = std::string(32000, '[') + std::string(32000, ']');
    // The same depth, but starting inside a member of an object, so the limit is checked below the
    // top level as well. Its 63990 bytes also stay under the body bound.
    const std::string deep_object = "{\"name\": " + std::string(31990, '[') + std::string(31990, ']') + "}";
    for (const std::string* body : {&deep, &deep_object}) {
        // The refresh path needs nothing from its body and still answers 400: the body is parsed
        // before the operation is chosen.
        for (const char* path : {"/api/settings", "/api/printer", "/api/refresh"}) {
            HttpReply r = api(path, *body);
            ASSERT_EQ(r.status, 400) << path << " " << r.body;
            EXPECT_EQ(r.error(), "JSON вложен глубже 64 уровней") << path;
        }
        // Another computer's folder request needs no marker: the same reader stops it.
        HttpReply peer = post("/api/folders/connect", *body, {}, OTHER);
        ASSERT_EQ(peer.status, 400) << peer.body;
        EXPECT_EQ(peer.error(), "JSON вложен глубже 64 уровней");
    }
    // Both a page and an API call must still be answered after the refusals, which shows that the
    // process and its serving threads survived them.
    EXPECT_EQ(get("/").status, 200);
    EXPECT_EQ(api("/api/refresh", std::string("{}")).body, R"({"ok": true})");
}

TEST_F(PanelPostTest, NonIntegerLengthClosesWithoutReplyAndServingGoesOn) {
    start();
    // These are not whole numbers: letters, a fraction, trailing letters, a hex prefix, a sign
    // without digits and two numbers. Unlike an empty or negative length, which means no body,
    // they end the connection without a single byte of reply.
    for (const char* length : {"abc", "1.5", "12a", "0x10", "+", "1 2"}) {
        EXPECT_EQ(raw("POST /api/refresh HTTP/1.0\r\nHost: " + host() + "\r\nContent-Length: " + length +
                      "\r\nX-Kestrelink: 1\r\n\r\n{}"),
                  "")
            << length;
        // Asked after each bad length, so a failure names the very value that stopped the server.
        EXPECT_EQ(get("/").status, 200) << length;
    }
    // The dropped connection leaves no trace in the log either, so a client sending such heads
    // can't fill it.
    EXPECT_EQ(w.logs.count("Content-Length"), 0u);
}

TEST_F(PanelPostTest, PathsOutsideApiSlashAreFormPosts) {
    start();
    // Only paths that begin with exactly "/api/" belong to the JSON API: the slash is required and
    // case matters. For the others the body "{}" is read as a form without an action, so even with
    // the window's marker the answer is a redirect with a notice.
    for (const char* path : {"/api", "/API/refresh", "/apirefresh", "/x/api/refresh", "/"}) {
        HttpReply r = post(path, "{}", {{std::string(WINDOW_HEADER), std::string(WINDOW_MARKER)}});
        EXPECT_EQ(notice_of(r).msg, "Непонятное действие") << path;
        EXPECT_EQ(notice_of(r).err, "1") << path;
    }
}

TEST_F(PanelPostTest, WindowCheckComesBeforeTheBody) {
    start();
    const std::string h = std::string(WINDOW_HEADER);
    // The local name hides the method port(), hence the explicit this->.
    const std::string port = std::to_string(this->port());
    struct Case {
        std::string what;
        Headers headers;
        // source is the address the client connects from, empty for the default one; dest is the
        // address it connects to, which lets a case go over IPv6.
        std::string source, dest;
        int status;
    };
    // Three things must hold together: a marker of exactly "1", a loopback peer, and a Host that
    // names the loopback. The host name is compared without regard to case and may lack the port.
    // Each 403 row breaks just one of the three.
    const Case cases[] = {
        {"window", {{h, "1"}}, "", "127.0.0.1", 200},
        {"window over IPv6", {{h, "1"}, {"Host", "[::1]:" + port}}, "", "::1", 200},
        {"localhost by name", {{h, "1"}, {"Host", "LocalHost:" + port}}, "", "127.0.0.1", 200},
        {"loopback without port", {{h, "1"}, {"Host", "127.0.0.1"}}, "", "127.0.0.1", 200},
        {"no marker", {}, "", "127.0.0.1", 403},
        {"other marker", {{h, "2"}}, "", "127.0.0.1", 403},
        {"marker with a blank", {{h, "1 1"}}, "", "127.0.0.1", 403},
        {"another computer", {{h, "1"}}, OTHER, "127.0.0.1", 403},
        // A foreign page whose name points at 127.0.0.1 sends its own name as Host.
        {"foreign host name", {{h, "1"}, {"Host", "evil.example:" + port}}, "", "127.0.0.1", 403},
        {"no host", {{h, "1"}, {"Host", ""}}, "", "127.0.0.1", 403},
    };
    for (const Case& c : cases) {
        // An unknown path is in the list as well: it gives 403 to a stranger and 400 to the
        // window, so neither answer depends on whether the path exists.
        for (const char* path : {"/api/refresh", "/api/folder/add", "/api/nothing"}) {
            std::string text = "POST " + std::string(path) + " HTTP/1.0\r\nContent-Length: 1\r\n";
            bool host_given = false;
            for (const auto& [n, v] : c.headers) {
                // A case that names Host replaces the default line, and one with an empty value
                // sends no Host at all: the flag is set, but nothing is written.
                if (n == "Host") host_given = true;
                if (!v.empty()) text += n + ": " + v + "\r\n";
            }
            if (!host_given) text += "Host: " + host() + "\r\n";
            // A body that is no JSON: a refused request never gets as far as reading it.
            HttpReply r = parse_reply(raw(text + "\r\n{", c.source, c.dest));
            if (c.status == 403) {
                EXPECT_EQ(r.status, 403) << c.what << " " << path;
                EXPECT_EQ(r.body, json_dump(Json{{"error", NOT_WINDOW}})) << c.what << " " << path;
            } else {
                EXPECT_EQ(r.status, 400) << c.what << " " << path;  // past the check: the body is parsed
            }
        }
    }
}

TEST_F(PanelPostTest, JsonApiAnswersAndErrorStatuses) {
    // Windows reads a path from the root without a drive on the current drive.
    const std::string missing_folder =
        test::ON_WINDOWS ? utf8_of(std::filesystem::absolute(path_from_utf8("/нет/такой/папки"))) : "/нет/такой/папки";
    one_printer("Кухня");
    // The printer's name is the last argument of the test page command, so it picks the outcome:
    // exit code 1 becomes a 400 with a plain message, the thrown timeout a 500 that carries the
    // type's name, and anything else succeeds.
    procs.answer = [](const FakeProcesses::Call& call) {
        if (call.argv.back() == "Бар") return platform::RunResult{1, "", ""};
        if (call.argv.back() == "Зал") throw TimeoutError("rundll32: время вышло");
        return platform::RunResult{0, "", ""};
    };
    // Lists the first printer again together with the two whose test pages fail, before start() so
    // that the service knows all three from the beginning.
    windows(Json::array({{{"name", "Кухня"}, {"port", "USB001"}, {"driver", "Generic / Text Only"}},
                         {{"name", "Бар"}, {"port", "USB002"}, {"driver", "Generic / Text Only"}},
                         {{"name", "Зал"}, {"port", "USB003"}, {"driver", "Generic / Text Only"}}}));
    start();
    struct Case {
        std::string path, body;
        int status;
        std::string reply;  // JSON text; for errors, the ErrorReply's text
    };
    // Mistakes in the request give 400 and unexpected exceptions 500. Positions count from 1: the
    // text {"a": has six characters with its trailing space, so it ends at column 7. The body is
    // read before the path is looked up, so an unknown path with broken JSON gives 400, not 404. A
    // KeyError-like text such as 'name' is just the absent field in quotes.
    const Case cases[] = {
        {"/api/nothing", "{}", 404, "нет такого"},
        // A body that does not read says where and why; an empty one is the empty object.
        {"/api/nothing", "{\"a\": ", 400, "JSON не читается: строка 1, столбец 7 — текст оборвался"},
        {"/api/nothing", "<html>", 400, "JSON не читается: строка 1, столбец 1 — неожиданный символ «<»"},
        {"/api/printer", "{\n  \"name\": Кухня\n}", 400,
         "JSON не читается: строка 2, столбец 11 — неожиданный символ «К»"},
        {"/api/nothing", "\"\xff\"", 400, "тело запроса — не UTF-8"},
        {"/api/printer", "", 400, "'name'"},
        {"/api/printer", "{}", 400, "'name'"},
        {"/api/printer", R"({"title": "x"})", 400, "'name'"},
        {"/api/printer", R"({"name": "Кухня", "port": 70000})", 400, "порт вне диапазона 1–65535"},
        {"/api/printer", R"({"name": "Нет"})", 400, "нет такого принтера"},
        {"/api/printer", R"([1, 2])", 500, "TypeError: тело запроса — не объект JSON"},
        {"/api/printer", R"({"name": "Кухня", "queue": "kuh"})", 200, R"({"ok": true})"},
        {"/api/test", "{}", 400, "'name'"},
        {"/api/test", R"({"name": "Кухня"})", 200, R"({"ok": true})"},
        {"/api/test", R"({"name": "Бар"})", 400, "пробная страница не ушла"},
        {"/api/test", R"({"name": "Нет такого"})", 400, "нет такого принтера"},
        {"/api/test", R"({"name": "Зал"})", 500, "TimeoutError: rundll32: время вышло"},
        {"/api/settings", R"({"discovery": false, "unknown": 1})", 200, R"({"ok": true})"},
        {"/api/folder/add", "{}", 400, "укажите папку"},
        {"/api/folder/add", R"({"path": "/нет/такой/папки"})", 400, "папки «" + missing_folder + "» нет"},
        {"/api/folder/add", R"({"path": "/", "name": "Корень", "rights": "full"})", 400, "права — read или change"},
        {"/api/folder/update", "{}", 400, "'name'"},
        {"/api/folder/update", R"({"name": "docs", "rights": "read"})", 400, "нет такой папки"},
        {"/api/folder/remove", "{}", 400, "'name'"},
        {"/api/folder/remove", R"({"name": "docs"})", 400, "нет такой папки"},
        {"/api/folder/revoke", R"({"client": "c1"})", 400, "'name'"},
        {"/api/folder/revoke", R"({"name": "docs"})", 400, "'client'"},
        // Nothing to take away: the operation does nothing.
        {"/api/folder/revoke", R"({"name": "нет", "client": "нет"})", 200, R"({"ok": true})"},
        {"/api/refresh", "", 200, R"({"ok": true})"},
    };
    for (const Case& c : cases) {
        HttpReply r = api(c.path, c.body);
        ASSERT_EQ(r.status, c.status) << c.path << " " << c.body << " -> " << r.body;
        // Errors are JSON just like successes, so the window can read each reply in the same way.
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        if (c.status == 200)
            EXPECT_EQ(r.body, c.reply) << c.path << " " << c.body;
        else if (!c.reply.empty())
            EXPECT_EQ(r.error(), c.reply) << c.path << " " << c.body;
        else
            EXPECT_FALSE(r.error().empty()) << c.path << " " << c.body;
    }
    // Of the requests to the printer only the accepted one left a mark, and the unknown member
    // sent along with "discovery" did not prevent that setting from being stored.
    EXPECT_EQ(entry("Кухня")["queue"], "kuh");
    EXPECT_EQ(w.cfg->data["discovery"], false);
}

// The window's folder requests reach the folders object: a folder opened, changed and closed, and
// a revocation that PowerShell could not carry out answered as the failure it is.
TEST_F(PanelPostTest, FolderRequestsOfTheWindow) {
    TempDir shared;
    // Atomic because the test thread switches it while the answer function may be running on a
    // thread of the server.
    std::atomic<bool> revocation_fails{false};
    // Only the script that takes a right away fails, and only while the flag is set; all other
    // scripts succeed, so opening and changing the folder are not affected.
    procs.answer = [&](const FakeProcesses::Call& call) {
        if (revocation_fails && call.script().find("Revoke-SmbShareAccess") != std::string::npos)
            return platform::RunResult{1, "", "Отказано в доступе."};
        return platform::RunResult{};
    };
    start();
    // The number 0 counts as false for use_code, so the folder gets an empty code. No rights are
    // sent, and "change" is stored as the default.
    HttpReply r = api("/api/folder/add", Json{{"path", shared.str()}, {"name", "Общая"}, {"use_code", 0}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, R"({"ok": true, "name": "Общая"})");
    // Reads the folder anew at each call, under the lock and as a copy, because the requests in
    // between change it.
    auto stored = [&] {
        std::lock_guard hold(w.cfg->lock);
        return w.cfg->data["folders"]["Общая"];
    };
    EXPECT_EQ(stored()["code"], "");
    EXPECT_EQ(stored()["rights"], "change");

    r = api("/api/folder/update", Json{{"name", "Общая"}, {"use_code", true}, {"rights", "read"}});
    EXPECT_EQ(r.body, R"({"ok": true})");
    // The code is generated, so only its length can be checked: nine characters, as in 1234-5678.
    EXPECT_EQ(stored()["code"].get<std::string>().size(), 9u);
    EXPECT_EQ(stored()["rights"], "read");

    {
        // Plants what an admitted client leaves behind: the grant in the folder and the client's
        // record with its account, joined by the same id. The braces release the lock before the
        // next request, whose handler works on the same data.
        std::lock_guard hold(w.cfg->lock);
        w.cfg->data["folders"]["Общая"]["grants"]["0123456789abcdef"] = {{"t", "07.03.2025 14:05"}};
        w.cfg->data["folder_clients"]["0123456789abcdef"] = {{"account", "klc_0123456789"}, {"host", "PC-2"}};
    }
    revocation_fails = true;
    // Windows still lets the client in when the script fails, so the grant has to stay in the
    // configuration. Dropping it would hide the access from the user and leave nothing to revoke
    // on the second try, which succeeds below.
    r = api("/api/folder/revoke", Json{{"name", "Общая"}, {"client", "0123456789abcdef"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.error(), "Отказано в доступе.");
    EXPECT_TRUE(stored()["grants"].contains("0123456789abcdef"));
    revocation_fails = false;
    r = api("/api/folder/revoke", Json{{"name", "Общая"}, {"client", "0123456789abcdef"}});
    EXPECT_EQ(r.body, R"({"ok": true})");
    // Empty but still an object: the folder keeps its "grants" member after the last client is
    // gone.
    EXPECT_EQ(stored()["grants"], Json::object());

    r = api("/api/folder/remove", Json{{"name", "Общая"}});
    EXPECT_EQ(r.body, R"({"ok": true})");
    std::lock_guard hold(w.cfg->lock);
    EXPECT_EQ(w.cfg->data["folders"], Json::object());
    // The client's record goes as well once no folder has a grant for it, so no account name is
    // left behind in the configuration.
    EXPECT_EQ(w.cfg->data["folder_clients"], Json::object());
}

// The window's marker proves only a program of this computer: a folder is opened or changed
// only for the user behind the connection, when that user may reach the folder so. A refusal
// runs nothing and leaves config.json as it was.
TEST_F(PanelPostTest, OnlyACallerWithRightsSharesAFolder) {
    TempDir photos, reports;
    start();
    // May read both folders but change neither, so the outcome of a case depends on the rights
    // asked for and not on the folder.
    const FakeLocalUser reader({photos.str(), reports.str()});
    // The order matters. The second case opens the folder that the later updates refer to, and the
    // administrator opens the other one only after the reader was refused twice. An update is
    // judged by the rights the folder would have afterwards, so a new code for a folder shared to
    // read is within a reader's reach.
    const CallerCase cases[] = {
        {"nobody known",
         std::nullopt,
         "/api/folder/add",
         {{"path", photos.str()}, {"rights", "read"}},
         403,
         "нет прав на эту папку"},
        {"a reader opens to read",
         reader,
         "/api/folder/add",
         {{"path", photos.str()}, {"name", "Фото"}, {"rights", "read"}},
         200,
         R"({"ok": true, "name": "Фото"})"},
        {"a reader opens to change",
         reader,
         "/api/folder/add",
         {{"path", reports.str()}, {"name", "Отчёты"}, {"rights", "change"}},
         403,
         "нет прав на эту папку"},
        {"change is the rights when none are asked",
         reader,
         "/api/folder/add",
         {{"path", reports.str()}, {"name", "Отчёты"}},
         403,
         "нет прав на эту папку"},
        {"a reader changes it to change",
         reader,
         "/api/folder/update",
         {{"name", "Фото"}, {"rights", "change"}},
         403,
         "нет прав на эту папку"},
        {"a reader asks a new code",
         reader,
         "/api/folder/update",
         {{"name", "Фото"}, {"new_code", true}},
         200,
         R"({"ok": true})"},
        {"an administrator opens to change",
         FakeLocalUser::administrator(),
         "/api/folder/add",
         {{"path", reports.str()}, {"name", "Отчёты"}},
         200,
         R"({"ok": true, "name": "Отчёты"})"},
        {"nobody known changes the code",
         std::nullopt,
         "/api/folder/update",
         {{"name", "Отчёты"}, {"use_code", false}},
         403,
         "нет прав на эту папку"},
    };
    for (const CallerCase& c : cases)
        expect_for_caller(c);
    std::lock_guard hold(w.cfg->lock);
    // The refused updates changed nothing: the first folder is still shared to read, and the
    // second still has the code it was given when opened, although its request named no use_code.
    EXPECT_EQ(w.cfg->data["folders"]["Фото"]["rights"], "read");
    EXPECT_NE(w.cfg->data["folders"]["Отчёты"]["code"], "");
}

// Closing a folder and taking a client off it need the same caller as opening it: the marker
// alone would let any program of this computer unshare or revoke anything.
TEST_F(PanelPostTest, OnlyACallerWithRightsClosesAFolderOrTakesAClientOff) {
    TempDir photos, reports;
    const std::string id = "0123456789abcdef";
    // As the service writes them, with where their path leads.
    auto folder = [&](const TempDir& dir, const char* rights, const Json& grants) {
        return Json{{"path", dir.str()}, {"rights", rights},     {"code", ""}, {"created", "01.03.2025 10:00"},
                    {"grants", grants},  {FINAL_PATH, dir.str()}};
    };
    const Json grant = {{id, {{"t", "07.03.2025 14:05"}}}};
    {
        // One client has a grant on both folders, so the two can be revoked separately, by callers
        // with different rights.
        std::lock_guard hold(w.cfg->lock);
        w.cfg->data["folders"] = {{"Фото", folder(photos, "read", grant)},
                                  {"Отчёты", folder(reports, "change", grant)}};
        w.cfg->data["folder_clients"] = {{id, {{"account", "klc_0123456789"}, {"host", "PC-2"}}}};
    }
    // Puts the planted folders on disk before the service starts, so each refusal is compared with
    // a file that already holds them.
    w.cfg->save();
    start();
    const FakeLocalUser reader({photos.str(), reports.str()});
    const std::string no_rights = "нет прав на эту папку", ok = R"({"ok": true})";
    const Json revoke_photos = {{"name", "Фото"}, {"client", id}},
               revoke_reports = {{"name", "Отчёты"}, {"client", id}};
    // The refusals come first, while both grants still exist. The rights needed follow from those
    // the folder is shared with: a reader may revoke on the folder shared to read, but the one
    // shared to change takes somebody who may change it, here the administrator.
    const CallerCase cases[] = {
        {"nobody known revokes", std::nullopt, "/api/folder/revoke", revoke_photos, 403, no_rights},
        {"nobody known removes", std::nullopt, "/api/folder/remove", {{"name", "Фото"}}, 403, no_rights},
        {"a reader revokes on a folder to change", reader, "/api/folder/revoke", revoke_reports, 403, no_rights},
        {"a reader removes a folder to change", reader, "/api/folder/remove", {{"name", "Отчёты"}}, 403, no_rights},
        {"a reader revokes on a folder to read", reader, "/api/folder/revoke", revoke_photos, 200, ok},
        {"an administrator revokes", FakeLocalUser::administrator(), "/api/folder/revoke", revoke_reports, 200, ok},
        {"an administrator removes",
         FakeLocalUser::administrator(),
         "/api/folder/remove",
         {{"name", "Отчёты"}},
         200,
         ok},
    };
    for (const CallerCase& c : cases)
        expect_for_caller(c);
    // Reads the file instead of the data in memory, so the test also shows that the accepted
    // requests were saved.
    const Json file = json_parse(read_file(w.dir / "config.json"));
    EXPECT_EQ(file["folders"], (Json{{"Фото", folder(photos, "read", Json::object())}}));
    EXPECT_EQ(file["folder_clients"], Json::object());
}

TEST_F(PanelPostTest, UpdateCheckAndInstallWithNothingNew) {
    TestSigner signer;
    MemoryFeed feed;
    // Hands the service the public half of the key pair whose signer publishes to the feed, so the
    // versions put there are accepted as genuine.
    start(signer.public_hex());

    // While this text is set the feed can't be reached, and the text itself comes back as the
    // error of the request.
    feed.down = "сервер обновлений недоступен";
    HttpReply r = api("/api/update/install");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.error(), "сервер обновлений недоступен");

    feed.down.clear();
    // Publishes the version that is already running. The feed is now readable and signed, but
    // holds nothing newer, so the refusal has a different reason than before.
    feed.publish(FEED_URL, signer, VERSION);
    r = api("/api/update/install");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.error(), "новой версии нет");

    r = api("/api/update/check");
    ASSERT_EQ(r.status, 200);
    Json st = r.json();
    // Collects the names in the order they arrive: the comparison below fixes the order of the
    // members as well as their set, so a new member has to be added here in its place.
    std::vector<std::string> keys;
    for (auto& [k, v] : st.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"current", "latest", "notes", "checked", "error", "status", "installing",
                                              "available"}));
    EXPECT_EQ(st["status"], "установлена последняя версия");
    // Neither of the two refused installs nor the check may have started a process.
    EXPECT_TRUE(procs.calls().empty());
}

// Holds -1 until the service asks to exit, a value that can't be confused with the expected code
// 0. It is atomic because the exit function is called on the install thread while the test waits.
std::atomic<int> exit_code{-1};

TEST_F(PanelPostTest, InstallAnswersAtOnceAndInstallsOnAThread) {
    // 3 s before the exit -> 0.3 s; the server's own limits (a request deadline of 3 s) stay well
    // above a request's time also on a busy machine.
    struct Fast {
        // Runs waits at a tenth of their length. Declared before the other locals, the struct is
        // destroyed last, so the feed and the signer never outlive the replaced clock.
        TestClock clock{0.1};
        Fast() {
            set_clock(&clock);
            // Records the exit code instead of ending the process, which would take the whole test
            // run with it.
            platform::set_exit_function([](int code) { exit_code = code; });
        }
        ~Fast() {
            platform::set_exit_function(nullptr);
            set_clock(nullptr);
        }
    } fast;
    TestSigner signer;
    MemoryFeed feed;
    feed.publish(FEED_URL, signer, "9.9.9");
    start(signer.public_hex());

    HttpReply r = api("/api/update/install");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"ok": true})");
    // The reply above has already arrived when the wait begins. Only after the exit is seen are
    // the process calls final, so they are checked below this line and not before.
    ASSERT_TRUE(wait_until([] { return exit_code.load() != -1; }));
    EXPECT_EQ(exit_code.load(), 0);
    ASSERT_EQ(procs.calls().size(), 1u);
    // The installer must be detached, because the service that starts it exits right afterwards.
    EXPECT_TRUE(procs.calls()[0].detached);
    EXPECT_NE(procs.calls()[0].argv[0].find("Kestrelink-9.9.9-setup.exe"), std::string::npos);

    // The service's threads go while the fast clock still stands.
    stop();
    // Without this the fixture would take the service down only after the clock object in this
    // function is gone, leaving threads with a pointer to a dead clock.
    w.k.reset();
}

// Another computer's folder requests, without the window's header, over the real folders
// object: each refusal with its status and text and unlogged by the panel; a failure of this
// side answered 500 and logged.
TEST_F(PanelPostTest, FolderPeerRequestsAndTheirStatuses) {
    KL_SKIP_ON_WINDOWS(
        "the folder's user is made by a faked PowerShell, so Windows' own folder rights find no such account "
        "(WinError 1332)");
    TempDir shared;
    std::atomic<bool> scripts_fail{false};
    // Only the script that creates a user fails, and only while the flag is set. The failing case
    // therefore has to be a client that is new here, since it's the making of its account that
    // goes wrong.
    procs.answer = [&](const FakeProcesses::Call& call) {
        if (scripts_fail && call.script().find("New-LocalUser") != std::string::npos)
            return platform::RunResult{1, "", "Служба сервера не запущена."};
        return platform::RunResult{};
    };
    {
        std::lock_guard hold(w.cfg->lock);
        // The folder is stored directly with a known code; one opened through the API would get a
        // generated code that the cases couldn't spell out.
        w.cfg->data["folders"]["docs"] = {{"path", shared.str()},
                                          {"rights", "read"},
                                          {"code", "1234-5678"},
                                          {"created", "01.03.2025 10:00"},
                                          {"grants", Json::object()}};
    }
    start();
    const std::string key = "Zq3xV9mT_2kLp8RfYw4NcHs6Ju1BdEa7";
    // An empty k means the usual client key. Cases append a letter to that key to act as a
    // different computer, because a client admitted once is remembered.
    auto connect = [&](const std::string& share, const std::string& code, const std::string& k = "") {
        return json_dump(
            Json{{"share", share}, {"code", code}, {"client_key", k.empty() ? key : k}, {"client_host", "PC-2"}});
    };
    const std::string fails = "на том компьютере не получилось: Служба сервера не запущена.";
    struct Case {
        const char* what;
        std::string path, body;
        int status;
        std::string error;  // "" for a success
    } cases[] = {
        {"right code", "/api/folders/connect", connect("docs", "1234 5678"), 200, ""},
        {"wrong code", "/api/folders/connect", connect("docs", "8765-4321", key + "x"), 403, "неверный код доступа"},
        {"unknown share", "/api/folders/connect", connect("Docs", "1234-5678"), 404, "такой папки здесь нет в сети"},
        {"short key", "/api/folders/connect", connect("docs", "1234-5678", "0123456789012345678"), 400,
         "нет ключа клиента"},
        {"no object", "/api/folders/connect", "[1, 2]", 400, "нет ключа клиента"},
        {"not JSON", "/api/folders/connect", "{\"share\": ", 400,
         "JSON не читается: строка 1, столбец 11 — текст оборвался"},
        {"not UTF-8", "/api/folders/disconnect", "\xfe{}", 400, "тело запроса — не UTF-8"},
        {"disconnect, short key", "/api/folders/disconnect", R"({"share": "docs", "client_key": "k"})", 400,
         "нет ключа клиента"},
        {"disconnect, no grant", "/api/folders/disconnect", connect("docs", "", key + "y"), 200, ""},
        {"a failing script", "/api/folders/connect", connect("docs", "1234-5678", key + "z"), 500, fails},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so the simulated failure reaches just the one that expects a
        // 500.
        scripts_fail = c.status == 500;
        HttpReply r = post(c.path, c.body, {}, OTHER);
        ASSERT_EQ(r.status, c.status) << c.what << " " << r.body;
        if (c.status == 200) continue;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
    scripts_fail = false;
    // No code is sent, and yet the client gets in: its key was admitted by the first case and
    // still has a grant. The members are then compared in order, as the other computer receives
    // them.
    const Json admitted = post("/api/folders/connect", connect("docs", ""), {}, OTHER).json();
    std::vector<std::string> keys;
    for (const auto& [k, v] : admitted.items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "share", "computer", "user", "password", "rights"}));
    EXPECT_EQ(post("/api/folders/disconnect", connect("docs", ""), {}, OTHER).body, R"({"ok": true})");

    // Ten wrong codes shut the address out, the right code included; another address goes on.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(post("/api/folders/connect", connect("docs", "1", key + "w"), {}, "127.0.0.3").status, 403);
    HttpReply shut = post("/api/folders/connect", connect("docs", "1234-5678"), {}, "127.0.0.3");
    EXPECT_EQ(shut.status, 403);
    EXPECT_EQ(shut.error(), "слишком много неверных кодов — подождите 15 минут");
    // The same request that was just refused passes from the other address, so the limit belongs
    // to the address and not to the share or the client key.
    EXPECT_EQ(post("/api/folders/connect", connect("docs", "1234-5678"), {}, OTHER).status, 200);

    EXPECT_TRUE(
        w.logs.has(Level::Error, "Папки: запрос /api/folders/connect от 127.0.0.2: Служба сервера не запущена."));
    // One entry in total: the single failure on this side. The refusals for wrong codes, unknown
    // shares and bad bodies must not add any.
    EXPECT_EQ(w.logs.count("Папки: запрос"), 1u);
    // The window's own folder paths stay closed to a request without the marker.
    HttpReply r = post("/api/folder/add", R"({"path": "/tmp"})");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.error(), NOT_WINDOW);
}

TEST_F(PanelPostTest, FormActions) {
    one_printer("Кухня");
    // Every process ends with exit code 1, so the test page fails, while the actions that only
    // store settings are not affected.
    procs.answer = [](const FakeProcesses::Call&) { return platform::RunResult{1, "", ""}; };
    start();
    const int old_port = entry("Кухня")["port"];
    struct Case {
        std::string body;
        std::string msg, err;
    };
    // A browser leaves an unticked box out of the form altogether, so "act=lpd" without enabled
    // means off. It comes after the row that switches LPD on, and the final check for false
    // therefore depends on this order.
    const Case cases[] = {
        // A blank port counts as absent: "0", which the settings refuse.
        {"act=save&printer=%D0%9A%D1%83%D1%85%D0%BD%D1%8F&port=&queue=kitchen&enabled=1",
         "Ошибка: порт вне диапазона 1–65535", "1"},
        {"act=save&printer=%D0%9D%D0%B5%D1%82&port=9999&queue=q", "Ошибка: нет такого принтера", "1"},
        {"act=test&printer=%D0%9A%D1%83%D1%85%D0%BD%D1%8F", "Пробная страница не ушла", "1"},
        {"act=lpd&enabled=1", "Сохранено", ""},
        {"act=lpd", "Сохранено", ""},
        {"act=delete", "Непонятное действие", "1"},
        {"", "Непонятное действие", "1"},
    };
    for (const Case& c : cases) {
        Notice n = notice_of(post("/", c.body));
        EXPECT_EQ(n.msg, c.msg) << c.body;
        EXPECT_EQ(n.err, c.err) << c.body;
    }
    // Both save requests failed, so the port must be the one read before the first of them.
    EXPECT_EQ(entry("Кухня")["port"], old_port);
    EXPECT_EQ(w.cfg->data["lpd_enabled"], false);
}

TEST_F(PanelPostTest, RemoteFormPostsNeedThePasswordAndTheOwnOrigin) {
    one_printer("Кухня");
    start();
    const std::string own = "http://" + host() + "/";
    const std::string body = "act=save&printer=%D0%9A%D1%83%D1%85%D0%BD%D1%8F&title=&queue=kitchen&enabled=1&port=";
    const std::string no_pw =
        "Менять настройки можно только на самом компьютере с принтером (или задайте admin_password в config.json).";
    struct Case {
        std::string what, password, pw, origin, referer;
        int status;
        std::string msg;  // of the redirect
    };
    // The origin is checked before the password: a foreign origin gives 403 whether the password
    // is right or wrong. Origin wins over Referer, which counts only when no Origin is sent, and
    // its path and query are ignored. Another port on the same host is foreign too. With neither
    // header the request goes on to the password rule.
    const Case cases[] = {
        {"no password set", "", "", "", "", 303, no_pw},
        {"no password set, one sent", "", "x", "", "", 303, no_pw},
        {"wrong password", "s3cret", "S3cret", own, "", 303, "Неверный пароль."},
        {"missing password", "s3cret", "", "", "", 303, "Неверный пароль."},
        {"right password, own origin", "s3cret", "s3cret", own, "", 303, "«Кухня» сохранён"},
        {"right password, own referer", "s3cret", "s3cret", "", own + "?msg=x", 303, "«Кухня» сохранён"},
        {"right password, foreign origin", "s3cret", "s3cret", "http://evil.example", own, 403, ""},
        {"wrong password, foreign origin", "s3cret", "bad", "http://evil.example", "", 403, ""},
        {"origin null", "s3cret", "s3cret", "null", "", 403, ""},
        {"same host, other port", "s3cret", "s3cret", "http://127.0.0.1:1/", "", 403, ""},
    };
    // A port nobody holds and the configuration names for nothing else: the LPD port is written
    // there but not held, so the system may hand it out again.
    const auto unused_port = [&] {
        int p = free_port();
        while (w.cfg->data["lpd_port"] == p)
            p = free_port();
        return p;
    };
    int port = unused_port();
    for (const Case& c : cases) {
        // Changed while the server runs: the panel has to use the current password for each
        // request and not one remembered from the start.
        w.cfg->data["admin_password"] = c.password;
        Headers h;
        if (!c.origin.empty()) h.emplace_back("Origin", c.origin);
        if (!c.referer.empty()) h.emplace_back("Referer", c.referer);
        const int before = entry("Кухня")["port"];
        // A fresh port for each request that should succeed, so the save is visible as a change
        // and can't pass by leaving the old value in place.
        if (c.msg == "«Кухня» сохранён") port = unused_port();
        HttpReply r = post("/", body + std::to_string(port) + "&pw=" + c.pw, h, OTHER);
        ASSERT_EQ(r.status, c.status) << c.what;
        if (c.status == 403) {
            EXPECT_EQ(r.body, "Запрос пришёл с чужой страницы") << c.what;
            EXPECT_EQ(entry("Кухня")["port"], before) << c.what;
            continue;
        }
        Notice n = notice_of(r);
        EXPECT_EQ(n.msg, c.msg) << c.what;
        EXPECT_EQ(n.err, c.msg == "«Кухня» сохранён" ? "" : "1") << c.what;
        // Ties the notice to the effect: the port moves exactly when the reply says saved, and any
        // other notice must leave it as it was.
        EXPECT_EQ(entry("Кухня")["port"], c.msg == "«Кухня» сохранён" ? port : before) << c.what;
        // The password travels in no reply.
        EXPECT_EQ(r.header("Location").value_or("").find("s3cret"), std::string::npos);
    }
}

// A page of another site re-points its own name at 127.0.0.1 and posts the form from the browser
// of this computer: peer and origin check pass, yet only a Host naming the loopback is this
// computer's user.
TEST_F(PanelPostTest, RebindingPagePostsAsAnotherComputer) {
    one_printer("Кухня");
    start();
    const std::string port = std::to_string(this->port());
    const std::string rebind = "rebind.example:" + port;
    const std::string body = "act=save&printer=%D0%9A%D1%83%D1%85%D0%BD%D1%8F&title=&queue=kitchen&enabled=1&port=";
    const std::string no_pw =
        "Менять настройки можно только на самом компьютере с принтером (или задайте admin_password в config.json).";
    const std::string saved = "«Кухня» сохранён";
    struct Case {
        std::string what, host, dest, password, pw, msg;
    };
    // The first six rows connect over loopback under a foreign host name and are treated as
    // another computer, so without the password nothing is saved. The last four name the loopback
    // and need no password, even where one is set.
    const Case cases[] = {
        {"rebinding, no password set", rebind, "127.0.0.1", "", "", no_pw},
        {"rebinding, no password sent", rebind, "127.0.0.1", "s3cret", "", "Неверный пароль."},
        {"rebinding, wrong password", rebind, "127.0.0.1", "s3cret", "guess", "Неверный пароль."},
        {"rebinding over IPv6", rebind, "::1", "s3cret", "", "Неверный пароль."},
        {"rebinding, name without port", "rebind.example", "127.0.0.1", "", "", no_pw},
        // The admin_password rule holds for it as for any other computer.
        {"rebinding, right password", rebind, "127.0.0.1", "s3cret", "s3cret", saved},
        {"loopback address", "127.0.0.1:" + port, "127.0.0.1", "s3cret", "", saved},
        {"loopback address, no port", "127.0.0.1", "127.0.0.1", "", "", saved},
        {"localhost", "localhost:" + port, "127.0.0.1", "", "", saved},
        {"IPv6 loopback", "[::1]:" + port, "::1", "s3cret", "", saved},
    };
    for (const Case& c : cases) {
        w.cfg->data["admin_password"] = c.password;
        const int before = entry("Кухня")["port"];
        const int wanted = free_port();
        const std::string form = body + std::to_string(wanted) + "&pw=" + c.pw;
        // Host and Origin carry the same name, so the origin check is satisfied in every row and
        // the outcome depends on the host name and the password alone.
        HttpReply r = parse_reply(raw("POST / HTTP/1.0\r\nHost: " + c.host + "\r\nOrigin: http://" + c.host +
                                          "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form,
                                      "", c.dest));
        // A refusal here is a redirect with a notice, not the 403 of a foreign origin, as
        // notice_of also requires status 303.
        Notice n = notice_of(r);
        EXPECT_EQ(n.msg, c.msg) << c.what;
        EXPECT_EQ(n.err, c.msg == saved ? "" : "1") << c.what;
        EXPECT_EQ(entry("Кухня")["port"], c.msg == saved ? wanted : before) << c.what;
    }
}

TEST_F(PanelPostTest, PasswordGuessesAreLimitedPerAddress) {
    // Real speed; the clock is moved past the 15-minute window.
    struct MovedClock {
        PanelPostTest& t;
        TestClock clock;
        explicit MovedClock(PanelPostTest& t) : t(t) { set_clock(&clock); }
        ~MovedClock() {
            // No thread of the server or the service may still read this clock.
            t.stop();
            t.w.k.reset();
            set_clock(nullptr);
        }
    } moved(*this);
    one_printer("Кухня");
    // Set although the requests come from loopback addresses: the two used here count as other
    // computers, for which the password rule applies.
    w.cfg->data["admin_password"] = "4711";
    start();
    const std::string body = "act=save&printer=%D0%9A%D1%83%D1%85%D0%BD%D1%8F&title=&queue=kitchen&enabled=1&port=";
    const std::string wrong = "Неверный пароль.", saved = "«Кухня» сохранён";
    const std::string too_many = "Слишком много неверных паролей — подождите 15 минут.";
    struct Step {
        std::string what;
        std::chrono::seconds after;  // the clock moves this far first
        std::string from, pw;
        int times;
        std::string msg;
    };
    // The limit is ten wrong passwords in 15 minutes, or 900 s. After 840 s the address is still
    // shut out; 61 s later, at 901 s, it is free again. The tries refused in between don't prolong
    // the wait, or the one at 840 s would still block the last step.
    const Step steps[] = {
        {"ten guesses", 0s, "127.0.0.2", "0000", 10, wrong},
        {"the eleventh, right", 0s, "127.0.0.2", "4711", 1, too_many},
        {"and wrong", 0s, "127.0.0.2", "0010", 1, too_many},
        {"another address", 0s, "127.0.0.3", "4711", 1, saved},
        {"its success frees nobody", 0s, "127.0.0.2", "4711", 1, too_many},
        {"inside the window", 840s, "127.0.0.2", "4711", 1, too_many},
        {"after the window", 61s, "127.0.0.2", "4711", 1, saved},
    };
    for (const Step& s : steps) {
        moved.clock.advance(s.after);
        for (int i = 0; i < s.times; ++i) {
            // Read again for each try, with a new port to ask for, so a single refused guess that
            // was saved after all would be noticed.
            const int before = entry("Кухня")["port"];
            const int wanted = free_port();
            Notice n = notice_of(post("/", body + std::to_string(wanted) + "&pw=" + s.pw, {}, s.from));
            EXPECT_EQ(n.msg, s.msg) << s.what;
            EXPECT_EQ(n.err, s.msg == saved ? "" : "1") << s.what;
            EXPECT_EQ(entry("Кухня")["port"], s.msg == saved ? wanted : before) << s.what;
        }
    }
    // One warning per refusal, naming the address; no password, right or guessed, in the log.
    EXPECT_EQ(w.logs.count("Панель: неверный пароль с 127.0.0.2"), 10u);
    // Four refusals: the right and the wrong password after the tenth guess, the try after the
    // other address succeeded, and the one inside the window. They have a message of their own and
    // don't add to the ten above.
    EXPECT_EQ(w.logs.count("Панель: слишком много неверных паролей с 127.0.0.2 — изменение отклонено"), 4u);
    EXPECT_EQ(w.logs.count("127.0.0.3"), 0u);
    for (const auto& r : w.logs.records()) {
        if (r.message.find("Панель:") == 0) {
            EXPECT_EQ(r.level, Level::Warning) << r.message;
        }
        EXPECT_EQ(r.message.find("4711"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("0000"), std::string::npos) << r.message;
    }
}

TEST_F(PanelPostTest, RefusedPeerGetsNothingAndNoBodyIsRead) {
    w.cfg->data["allow_from"] = "192.168.7.0/24";
    start();
    // The request is built by hand and given straight to the handler, since a real loopback
    // connection can't come from an address outside the allowed network.
    IncomingRequest req;
    req.method = "POST";
    req.target = req.path = "/api/folders/connect";
    req.version = "HTTP/1.0";
    // Announces five bytes of body, so there is something the panel could try to read; with no
    // length, zero reads would prove nothing.
    req.headers = {{"Host", "192.168.1.2:8100"}, {"Content-Length", "5"}};
    size_t reads = 0;
    // Counts the attempts to read and reports the end of the data at once, so a handler that did
    // read would fail the check below and not hang.
    RequestReader reader([&](char*, size_t) -> size_t {
        ++reads;
        return 0;
    });
    std::string sent;
    // The peer comes in IPv6-mapped form and has to be matched against an IPv4 network. What the
    // handler would send is gathered in a string and parsed like any other reply.
    HttpExchange exchange(req, {.peer_ip = "::ffff:10.1.2.3"}, reader, [&](std::string_view b) { sent += b; });
    Panel::handler (&k())(exchange);
    HttpReply r = parse_reply(sent);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, "Доступ запрещён");
    // The refusal is an HTML page even on an API path: the address is checked before the panel
    // looks at what was asked for.
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(reads, 0u);
}

// The browser's round trip, with curl as the browser.
std::string curl(const std::string& args) {
    std::string out;
    FILE* p = ::popen(("curl -s -i --max-time 20 " + args).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    ::pclose(p);
    return out;
}

TEST_F(PanelPostTest, BrowserSavesAPrinterAndItsPortMoves) {
    KL_SKIP_ON_WINDOWS("curl is the browser");
    one_printer("Кухня");
    start();
    const int old_port = entry("Кухня")["port"];
    // Shows that the old port is really open before the change; otherwise finding it closed at the
    // end would mean nothing.
    ASSERT_NO_THROW(platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(old_port), 5s));
    const std::string base = "http://" + host() + "/";

    HttpReply page = parse_reply(curl(base));
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("value=\"" + std::to_string(old_port) + "\""), std::string::npos);

    const int new_port = free_port();
    // The data options make curl send a form POST and encode the Cyrillic values itself, as a
    // browser would. The Origin header is in single quotes because of its blank.
    HttpReply saved = parse_reply(curl("-H 'Origin: http://" + host() +
                                       "' --data-urlencode act=save --data-urlencode printer=Кухня "
                                       "--data-urlencode title=Кухня-2 --data-urlencode enabled=1 "
                                       "--data-urlencode port=" +
                                       std::to_string(new_port) + " --data-urlencode queue=kitchen " + base));
    ASSERT_EQ(saved.status, 303);
    // Fixes the exact target, including the empty err at the end, which the page needs in order to
    // show the notice as a success.
    EXPECT_EQ(saved.header("Location"), "/?" + form_encode({{"msg", "«Кухня-2» сохранён"}, {"err", ""}}));
    EXPECT_FALSE(saved.header("Content-Length"));
    EXPECT_EQ(saved.body, "");

    // The location starts with a slash and base ends with one, so the first character is dropped
    // to avoid a double slash.
    page = parse_reply(curl(base + saved.header("Location").value().substr(1)));
    ASSERT_EQ(page.status, 200);
    // The blank after "msg" is where the class for an error would follow; here err is empty, so
    // nothing does.
    EXPECT_NE(page.body.find("<div class=\"msg \">«Кухня-2» сохранён</div>"), std::string::npos);
    EXPECT_NE(page.body.find("<b>Кухня-2</b><br><span class=\"muted\">в Windows: Кухня</span>"), std::string::npos);
    EXPECT_NE(page.body.find("name=\"title\" value=\"Кухня-2\""), std::string::npos);
    EXPECT_NE(page.body.find("name=\"port\" value=\"" + std::to_string(new_port) + "\""), std::string::npos);
    EXPECT_NE(page.body.find("<code>127.0.0.1:" + std::to_string(new_port) + "</code>"), std::string::npos);

    // The saved port takes effect without a restart: the service listens on the new one and has
    // let go of the old one, where the connection is now refused.
    EXPECT_NO_THROW(platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(new_port), 5s));
    EXPECT_THROW(platform::connect_tcp("127.0.0.1", static_cast<uint16_t>(old_port), 5s), OsError);
}

TEST_F(PanelPostTest, MarkupInANameComesBackExact) {
    // Contains all five characters that HTML escaping replaces, so an output that forgets one of
    // them is found.
    const std::string name = "<b>&\"'x";
    one_printer(name);
    start();
    HttpReply page = get("/");
    const std::string escaped = "&lt;b&gt;&amp;&quot;&#x27;x";
    // A browser unescapes the hidden field's value and sends it form-encoded.
    EXPECT_NE(page.body.find("name=\"printer\" value=\"" + escaped + "\""), std::string::npos);
    const std::string encoded = form_encode({{"printer", name}});

    Notice n = notice_of(post("/", "act=test&" + encoded));
    // The redirect carries the name unescaped. Escaping belongs to the moment the page is written;
    // done here as well, it would show up twice.
    EXPECT_EQ(n.msg, "Пробная страница отправлена на «" + name + "»");
    ASSERT_EQ(procs.calls().size(), 1u);
    // The command gets the name as Windows knows it, neither HTML-escaped nor form-encoded; any
    // change to it would address a printer that doesn't exist.
    EXPECT_EQ(procs.calls()[0].argv.back(), name);

    const int port = free_port();
    // The title is left empty, so the notice falls back to the printer's own name.
    n = notice_of(post("/", "act=save&" + encoded + "&title=" + "&queue=q1&enabled=1&port=" + std::to_string(port)));
    EXPECT_EQ(n.msg, "«" + name + "» сохранён");
    EXPECT_EQ(n.err, "");
    EXPECT_EQ(entry(name)["port"], port);
    EXPECT_EQ(entry(name)["queue"], "q1");

    // Follows the redirect by hand: the notice returns through the address, which anybody can
    // write, so the page has to escape it like any other text.
    page = get("/?" + form_encode({{"msg", n.msg}, {"err", ""}}));
    EXPECT_NE(page.body.find("<div class=\"msg \">«" + escaped + "» сохранён</div>"), std::string::npos);
    // The raw name may appear nowhere in the page, neither in the notice nor in the printer's own
    // row and fields.
    EXPECT_EQ(page.body.find(name), std::string::npos);
}

}  // namespace
}  // namespace kestrelink::test
