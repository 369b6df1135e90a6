// The window's client of the local API, against a test server and against the real panel.
#include "gui/api.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include "common/constants.h"
#include "common/window_marker.h"
#include "panel/panel_world.h"
#include "platform/http_client.h"
#include "support/blocked_file.h"
#include "support/free_port.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/file_open.h"
#include "util/http_client.h"

namespace kestrelink::gui {
namespace {

using namespace std::chrono_literals;
using Server = test::HttpTestServer;

class ApiTest : public ::testing::Test {
protected:
    // A client whose config.json names `port`.
    Api client(long long port) {
        test::write_file(dir / "config.json", json_dump(Json{{"panel_port", port}}));
        return Api(utf8_of(dir / "config.json"));
    }
    // The names of the request's headers, sorted: their order is the HTTP library's (libcurl
    // sends Host first, WinHTTP last but one), and so is a catch-all "Accept: */*" (libcurl's
    // alone), which is left out. Neither means anything to the panel.
    std::string header_names(const Server::Request& r) {
        std::vector<std::string> sorted;
        for (const auto& [name, value] : r.headers)
            if (name != "Accept") sorted.push_back(name);
        std::sort(sorted.begin(), sorted.end());
        std::string names;
        for (const std::string& name : sorted)
            names += (names.empty() ? "" : ", ") + name;
        return names;
    }

    test::TempDir dir;
    Server server;
};

TEST_F(ApiTest, ThePortComesFromTheServicesConfigOrIsTheDefault) {
    const long long fallback = panel_port_default();
    struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no config.json
        long long port;
    };
    const Case cases[] = {
        {"no file", std::nullopt, fallback},
        {"a number", R"({"panel_port": 8123})", 8123},
        {"a fraction", R"({"panel_port": 8123.9})", 8123},
        {"digits as text", R"({"panel_port": "8124"})", 8124},
        {"text with blanks and a sign", R"({"panel_port": " +8125 "})", 8125},
        {"outside the port range", R"({"panel_port": 70000})", 70000},
        {"negative", R"({"panel_port": -1})", -1},
        {"a letter among the digits", R"({"panel_port": "81a4"})", fallback},
        {"null", R"({"panel_port": null})", fallback},
        {"true", R"({"panel_port": true})", fallback},
        {"a list", R"({"panel_port": [8123]})", fallback},
        {"an object", R"({"panel_port": {"port": 8123}})", fallback},
        {"too large for a whole number", R"({"panel_port": 1e300})", fallback},
        {"missing", R"({"lpd_port": 515})", fallback},
        {"no object", "[8123]", fallback},
        {"no JSON", "{panel_port: 8123}", fallback},
        {"a byte-order mark", "\xEF\xBB\xBF{\"panel_port\": 8123}", fallback},
        {"no UTF-8", "{\"panel_port\": 8123, \"x\": \"\xFF\"}", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "config.json");
        if (c.file) test::write_file(dir / "config.json", *c.file);
        const Api api(utf8_of(dir / "config.json"));
        EXPECT_EQ(api.port(), c.port);
        EXPECT_EQ(api.base(), "http://127.0.0.1:" + std::to_string(c.port));
    }
}

// Where the window may not read config.json (on Windows it is the service's alone), the port the
// service published beside it stands in; config.json goes first wherever it is read.
TEST_F(ApiTest, ThePortTheServicePublishedStandsInForAConfigTheWindowCannotRead) {
    const long long fallback = panel_port_default();
    struct Case {
        const char* what;
        std::optional<std::string> config;  // none: a config.json that cannot be read
        std::optional<std::string> published;
        long long port;
    };
    const Case cases[] = {
        {"config.json cannot be read", std::nullopt, R"({"panel_port": 8200})", 8200},
        {"config.json names none", R"({"lpd_port": 515})", R"({"panel_port": 8200})", 8200},
        {"config.json names one", R"({"panel_port": 8123})", R"({"panel_port": 8200})", 8123},
        {"nothing published", std::nullopt, std::nullopt, fallback},
        {"published as text", std::nullopt, R"({"panel_port": "8200"})", fallback},
        {"published, no JSON", std::nullopt, "8200", fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / PANEL_PORT_FILE);
        std::filesystem::remove(dir / "config.json");
        std::optional<test::BlockedFile> unreadable;
        if (c.config)
            test::write_file(dir / "config.json", *c.config);
        else
            unreadable.emplace(dir / "config.json");
        if (c.published) test::write_file(dir / PANEL_PORT_FILE, *c.published);
        EXPECT_EQ(Api(utf8_of(dir / "config.json")).port(), c.port);
    }
}

TEST_F(ApiTest, RequestsCarryExactlyTheirOwnHeadersAndAHostOnTheLoopback) {
    const Api api = client(server.port());
    server.set("/api/status", {200, R"({"host": "KASSA-1"})"});
    server.set("/api/settings", {200, R"({"ok": true})"});
    EXPECT_EQ(api.get("/api/status"), (Json{{"host", "KASSA-1"}}));
    const std::string long_text(1500, 'x');
    EXPECT_EQ(api.post("/api/settings", {{"scan_extra", long_text}}), (Json{{"ok", true}}));
    EXPECT_EQ(api.post("/api/settings", {{"discovery", true}}), (Json{{"ok", true}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(header_names(requests[0]), "Host");
    EXPECT_EQ(requests[0].header("Host"), host);
    for (size_t i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].method, "POST");
        // No Expect: the panel's HTTP/1.0 server never answers "100 Continue", and a body over
        // 1 KiB would otherwise wait for it.
        EXPECT_EQ(header_names(requests[i]), "Content-Length, Content-Type, Host, X-Kestrelink");
        EXPECT_EQ(requests[i].header("Host"), host);
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
        EXPECT_EQ(requests[i].header(std::string(WINDOW_HEADER)), WINDOW_MARKER);
    }
    EXPECT_EQ(requests[1].body, R"({"scan_extra": ")" + long_text + R"("})");
}

TEST_F(ApiTest, ABodyIsPureAsciiInTheCallersOrder) {
    const Api api = client(server.port());
    server.set("/api/x", {200, "{}"});
    struct Case {
        Json obj;
        std::string body;
    };
    const Case cases[] = {
        {nullptr, "{}"},
        {Json::object(), "{}"},
        {Json{{"name", "Касса 1"}, {"enabled", true}},
         R"({"name": "\u041a\u0430\u0441\u0441\u0430 1", "enabled": true})"},
        {Json{{"title", "🖨 Склад"}, {"port", 9101}},
         R"({"title": "\ud83d\udda8 \u0421\u043a\u043b\u0430\u0434", "port": 9101})"},
        {Json{{"z", 1}, {"a", Json{{"y", nullptr}, {"b", Json::array({"ё", 2})}}}},
         R"({"z": 1, "a": {"y": null, "b": ["\u0451", 2]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        api.post("/api/x", c.obj);
        EXPECT_EQ(server.requests().back().body, c.body);
    }
    // Without an object at all.
    api.post("/api/x");
    EXPECT_EQ(server.requests().back().body, "{}");
}

TEST_F(ApiTest, OnlyTheLogPathIsTakenAsText) {
    const Api api = client(server.port());
    const std::string log = "01.02.2025 10:00:00 INFO Служба запущена\r\nплохой байт \xFF конец";
    const std::string shown = "01.02.2025 10:00:00 INFO Служба запущена\r\nплохой байт \uFFFD конец";
    server.set("/api/log", {200, log});
    server.set("/api/log?lines=400", {200, log});
    server.set("/api/logs", {200, log});
    server.set("/api/log/x", {200, log});
    server.set("/api/status", {200, log});
    server.set("/api/status?x", {200, R"({"a": "\u0451"})"});
    EXPECT_EQ(api.get("/api/log"), Json(shown));
    EXPECT_EQ(api.get("/api/log?lines=400"), Json(shown));
    EXPECT_EQ(api.get("/api/status?x"), (Json{{"a", "ё"}}));
    for (const char* path : {"/api/logs", "/api/log/x", "/api/status"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(api.get(path), ValidationError);
    }
}

TEST_F(ApiTest, ErrorStatusesBecomeTheServicesWords) {
    const Api api = client(server.port());
    server.set("/api/bad", {400, R"({"error": "x"})"});
    server.set("/api/html", {403, "<html><body>Forbidden</body></html>", {{"Content-Type", "text/html"}}});
    server.set("/api/empty", {500, ""});
    server.set("/api/no-error", {400, R"({"message": "x"})", {}, "Bad Request"});
    server.set("/api/ok-html", {200, "<html></html>"});
    struct Case {
        const char* path;
        std::string text;  // "*" + t: the text holds t
    };
    const Case cases[] = {
        {"/api/bad", "x"},
        {"/api/html", "*HTTP 403 Forbidden"},
        {"/api/empty", "*HTTP 500 Internal Server Error"},
        {"/api/no-error", "*HTTP 400 Bad Request"},
        {"/api/missing", "*HTTP 404 Not Found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            api.post(c.path, Json{{"name", "Касса"}});
            ADD_FAILURE() << "no error";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(dynamic_cast<const HttpStatusError*>(&e), nullptr);
            if (c.text.starts_with("*"))
                EXPECT_NE(std::string(e.what()).find(c.text.substr(1)), std::string::npos) << e.what();
            else
                EXPECT_EQ(e.what(), c.text);
        }
    }
    EXPECT_THROW(api.post("/api/ok-html"), ValidationError);
    // A GET keeps the status for its caller.
    try {
        api.get("/api/html");
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status, 403);
    }
}

// What the window shows for a connection that failed: the system's own number and words, the URL
// after them. Windows' words are its own, in its language: only that they are words, not the C
// runtime's "Unknown error" for an errno value it has no text for, is checked there, where
// Windows has words for the number (`worded`: Wine 8 has none for a time-out's 10060, which then
// keeps its number in the program's words).
void expect_system_words(const OsError& e, int windows_code, bool worded, const std::string& linux_words,
                         const std::string& url) {
    const std::string text = e.what();
#ifdef _WIN32
    EXPECT_EQ(e.windows_code, static_cast<uint32_t>(windows_code)) << text;
    const std::string head = "[WinError " + std::to_string(windows_code) + "] ";
    ASSERT_TRUE(text.starts_with(head)) << text;
    ASSERT_TRUE(text.ends_with(": '" + url + "'")) << text;
    const std::string words = text.substr(head.size(), text.size() - head.size() - url.size() - 4);
    EXPECT_FALSE(words.empty()) << text;
    EXPECT_EQ(words.find("Unknown error"), std::string::npos) << text;
    if (worded) EXPECT_EQ(words.find("Неизвестная ошибка"), std::string::npos) << text;
#else
    (void)windows_code;
    (void)worded;
    EXPECT_EQ(text, linux_words + ": '" + url + "'");
#endif
}

TEST_F(ApiTest, AServiceThatDoesNotAnswerIsAnOsError) {
    const int closed = test::free_port();
    const Api nobody = client(closed);
    for (const std::string path : {"/api/status", "/api/settings"}) {
        SCOPED_TRACE(path);
        try {
            path == "/api/status" ? nobody.get(path) : nobody.post(path, Json{{"discovery", true}});
            ADD_FAILURE() << "no error";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, ECONNREFUSED) << e.what();
            expect_system_words(e, 10061, true, "[Errno 111] Connection refused", nobody.base() + path);
        }
    }
    // A port no socket can have: the request cannot even start.
    EXPECT_THROW(client(70000).get("/api/status"), OsError);

    // A reply that pauses longer than the time-out between its bytes; the 5 s time-out is
    // shortened to a quarter of a second.
    TestClock fast(0.05);
    set_clock(&fast);
    server.set("/api/status", {200, R"({"host": "KASSA-1"})", {}, "", 2s});
    server.set("/api/test", {200, R"({"ok": true})", {}, "", 2s});
    const Api api = client(server.port());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        try {
            i == 0 ? api.get("/api/status") : api.post("/api/test", nullptr, 5s);
            ADD_FAILURE() << "no error";
        } catch (const OsError& e) {
            EXPECT_EQ(e.code, ETIMEDOUT) << e.what();
            expect_system_words(e, 10060, false, "[Errno 110] Connection timed out",
                                api.base() + (i == 0 ? "/api/status" : "/api/test"));
        }
    }
    set_clock(nullptr);
}

// Passes every request on to the real client, without the window's marker.
class WithoutMarker : public HttpClient {
public:
    HttpReply get(const HttpRequest& r) override { return native_http_client().get(r); }
    HttpReply get_to(const HttpRequest& r, const BodySink& s) override { return native_http_client().get_to(r, s); }
    HttpReply get_to_file(const HttpRequest& r, const std::string& p) override {
        return native_http_client().get_to_file(r, p);
    }
    HttpReply post(const HttpRequest& r, std::string_view body) override {
        HttpRequest stripped = r;
        std::erase_if(stripped.headers, [](const auto& h) { return h.first == WINDOW_HEADER; });
        return native_http_client().post(stripped, body);
    }
};

TEST(ApiWithThePanel, TheRealServiceAnswersAndRefusesInItsOwnWords) {
    test::PanelWorld world;
    world.start();
    {
        std::lock_guard hold(world.w.cfg->lock);
        world.w.cfg->data["panel_port"] = world.port();
        world.w.cfg->save();
    }
    const Api api;  // the service's own config.json, as the window finds it
    ASSERT_EQ(api.port(), world.port());

    const Json st = api.get("/api/status");
    EXPECT_EQ(st.at("version"), VERSION);
    EXPECT_EQ(api.post("/api/settings", {{"scan_extra", "10.0.0.5 склад"}}), (Json{{"ok", true}}));
    {
        std::lock_guard hold(world.w.cfg->lock);
        EXPECT_EQ(world.w.cfg->data.at("scan_extra"), "10.0.0.5 склад");
    }
    try {
        api.post("/api/nope");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "нет такого");
    }

    WithoutMarker stripping;
    platform::set_http_client(&stripping);
    try {
        api.post("/api/refresh");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_STREQ(e.what(), "только окно Kestrelink на этом компьютере");
    }
    platform::set_http_client(nullptr);
}

}  // namespace
}  // namespace kestrelink::gui
