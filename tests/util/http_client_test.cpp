#include "util/http_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

#include "support/http_test_server.h"
#include "support/links.h"
#include "support/temp_dir.h"
#include "support/under_wine.h"

namespace kestrelink {
namespace {

namespace fs = std::filesystem;
using test::HttpTestServer;

HttpRequest request(const std::string& url, size_t max_size = 1 << 20) {
    HttpRequest r;
    r.url = url;
    r.headers = {{"X-Test", "1"}};
    r.timeout = std::chrono::seconds(5);
    r.deadline = std::chrono::seconds(1);
    r.max_size = max_size;
    return r;
}

TEST(HttpClient, ReturnsStatusAndBodyAndSendsHeaders) {
    HttpTestServer server;
    server.set("/a", {200, "hello"});
    const HttpReply ok = native_http_client().get(request(server.url("/a")));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(server.requests().at(0).header("X-Test"), "1");
    const HttpReply missing = native_http_client().get(request(server.url("/b")));
    EXPECT_EQ(missing.status, 404);
    try {
        ok_body(missing, "u");
        FAIL();
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status, 404);
    }
}

// A POST carries the caller's headers and nothing libcurl would add: the panel's HTTP/1.0
// server never answers "100 Continue", so an Expect would stall every body over 1 KiB.
TEST(HttpClient, PostSendsTheBodyWithOnlyTheCallersHeadersAndReturnsAnyStatus) {
    HttpTestServer server;
    server.set("/ok", {200, "{}"});
    server.set("/no", {.status = 403, .body = "{\"error\": \"x\"}", .reason = "Запрещено"});
    struct Case {
        std::string path;
        std::string body;
        bool typed;
        long status;
        std::string reason;
    } cases[] = {
        {"/ok", "{\"a\": 1}", true, 200, "OK"},
        {"/ok", std::string(4096, 'b'), true, 200, "OK"},
        {"/ok", "", false, 200, "OK"},
        {"/no", std::string(2000, 'c'), false, 403, "Запрещено"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.body.size()));
        HttpRequest r = request(server.url(c.path));
        if (c.typed) r.headers.emplace_back("Content-Type", "application/json");
        const size_t before = server.requests().size();
        const HttpReply reply = native_http_client().post(r, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.reason, c.reason);
        EXPECT_EQ(reply.body, c.status == 200 ? "{}" : "{\"error\": \"x\"}");
        const auto got = server.requests().at(before);
        EXPECT_EQ(got.method, "POST");
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(got.header("X-Test"), "1");
        EXPECT_EQ(got.header("Expect"), "");
        EXPECT_EQ(got.header("Content-Type"), c.typed ? "application/json" : "");
        EXPECT_EQ(got.header("Content-Length"), std::to_string(c.body.size()));
    }
}

TEST(HttpClient, LimitsSizeAndTime) {
    HttpTestServer server;
    server.set("/big", {200, std::string(11, 'x')});
    EXPECT_EQ(native_http_client().get(request(server.url("/big"), 11)).body.size(), 11u);
    EXPECT_THROW(native_http_client().get(request(server.url("/big"), 10)), HttpTooLargeError);
    HttpTestServer::Reply endless;
    endless.endless = true;
    server.set("/endless", endless);
    EXPECT_THROW(native_http_client().get(request(server.url("/endless"), 100000)), HttpTooLargeError);
    HttpTestServer::Reply trickle;
    trickle.endless = true;
    trickle.trickle = std::chrono::milliseconds(20);
    server.set("/trickle", trickle);
    EXPECT_THROW(native_http_client().get(request(server.url("/trickle"), 100000)), TimeoutError);
    EXPECT_THROW(native_http_client().get(request("file:///etc/passwd")), RuntimeError);
}

// The deadline bounds the head of a reply too, however steadily its lines keep coming: a bound
// of the client's own (WinHTTP's is 90 s) is not the caller's.
TEST(HttpClient, AHeadWithoutEndIsCutAtTheDeadline) {
#if defined(_WIN32)
    // Wine's WinHTTP bounds each receive of the head by the time given for the whole head, and
    // the head as a whole not at all: lines that keep coming hold it for ever there.
    if (test::under_wine()) GTEST_SKIP() << "Wine's WinHTTP never bounds a head as a whole";
#endif
    HttpTestServer server;
    server.set("/head", {.trickle = std::chrono::milliseconds(10), .endless_head = true});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(native_http_client().get(request(server.url("/head"))), TimeoutError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << "the deadline is 1 s";
}

// A zero deadline puts no limit on the whole exchange, only on each wait for data: a reply of
// the service that keeps coming may take as long as it needs.
TEST(HttpClient, AZeroDeadlineLetsASteadyReplyTakeItsTime) {
    HttpTestServer server;
    const std::string body(20, 'x');
    server.set("/slow", {.body = body, .trickle = std::chrono::milliseconds(30)});
    HttpRequest limited = request(server.url("/slow"));
    limited.deadline = std::chrono::milliseconds(300);
    EXPECT_THROW(native_http_client().get(limited), TimeoutError);
    HttpRequest open = limited;
    open.deadline = std::chrono::nanoseconds::zero();
    EXPECT_EQ(native_http_client().get(open).body, body);
}

TEST(HttpClient, ARefusedConnectionNamesTheSystemsError) {
    // A port that had a listener a moment ago and has none now (util's tests have no sockets
    // of their own).
    int port = 0;
    {
        const HttpTestServer gone;
        port = gone.port();
    }
    try {
        native_http_client().get(request("http://127.0.0.1:" + std::to_string(port) + "/"));
        FAIL();
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(e.os_errno, ECONNREFUSED) << e.what();
    }
}

// An error page says what went wrong by its status; its length is no failure of its own (a
// small reply limit, as for a signature file, must not hide a missing file's 404).
TEST(HttpClient, LongErrorPageStillReportsItsStatus) {
    HttpTestServer server;
    const std::string page(5000, 'p');
    server.set("/gone", {404, page});
    const HttpReply reply = native_http_client().get(request(server.url("/gone"), 1024));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, page.substr(0, 1024));
    test::TempDir dir;
    const std::string path = (dir / "out").string();
    try {
        native_http_client().get_to_file(request(server.url("/gone"), 1024), path);
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status, 404);
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(HttpClient, FileIsNewAndGoneAfterAFailure) {
    HttpTestServer server;
    test::TempDir dir;
    server.set("/f", {200, "data"});
    const std::string path = (dir / "out").string();
    native_http_client().get_to_file(request(server.url("/f")), path);
    EXPECT_EQ(test::read_file(path), "data");
    // A name that exists is never written through, a link included.
    EXPECT_THROW(native_http_client().get_to_file(request(server.url("/f")), path), OsError);
    EXPECT_EQ(test::read_file(path), "data");
    fs::remove(path);
    if (test::plant_link(dir / "target", path)) {
        EXPECT_THROW(native_http_client().get_to_file(request(server.url("/f")), path), OsError);
        EXPECT_FALSE(fs::exists(dir / "target"));
        fs::remove(path);
    }

    EXPECT_THROW(native_http_client().get_to_file(request(server.url("/missing")), path), HttpStatusError);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_THROW(native_http_client().get_to_file(request(server.url("/f"), 3), path), HttpTooLargeError);
    EXPECT_FALSE(fs::exists(path));
}

// Every form gives the status line's reason and the reply's headers in the order they came;
// a refusal names its status and reason.
TEST(HttpClient, EveryFormGivesReasonAndHeaders) {
    HttpTestServer server;
    HttpTestServer::Reply ok{200, "zip bytes"};
    ok.headers = {{"X-Inf", "hp%20cu.inf"}, {"Content-Type", "application/zip"}, {"x-inf", "second"}};
    server.set("/ok", ok);
    HttpTestServer::Reply refused{403, "{\"error\": \"раздача драйверов выключена\"}"};
    refused.reason = "Forbidden For Now";
    server.set("/refused", refused);
    test::TempDir dir;
    int file_no = 0;
    std::string streamed;
    using Form = std::function<HttpReply(const HttpRequest&)>;
    const std::pair<const char*, Form> forms[] = {
        {"get", [](const HttpRequest& r) { return native_http_client().get(r); }},
        {"get_to",
         [&](const HttpRequest& r) {
             streamed.clear();
             return native_http_client().get_to(r, [&](std::string_view b) { streamed += b; });
         }},
        {"get_to_file",
         [&](const HttpRequest& r) {
             return native_http_client().get_to_file(r, (dir / std::to_string(++file_no)).string());
         }},
    };
    for (const auto& [name, form] : forms) {
        SCOPED_TRACE(name);
        const HttpReply reply = form(request(server.url("/ok")));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.reason, "OK");
        const std::vector<std::pair<std::string, std::string>> want = {{"X-Inf", "hp%20cu.inf"},
                                                                       {"Content-Type", "application/zip"},
                                                                       {"x-inf", "second"},
                                                                       {"Content-Length", "9"},
                                                                       {"Connection", "close"}};
        EXPECT_EQ(reply.headers, want);
        EXPECT_EQ(reply.header("x-INF"), "hp%20cu.inf");
        EXPECT_EQ(reply.header("X-Missing"), "");
    }
    EXPECT_EQ(streamed, "zip bytes");
    EXPECT_EQ(test::read_file(dir / "1"), "zip bytes");

    const HttpReply page = native_http_client().get(request(server.url("/refused")));
    EXPECT_EQ(page.status, 403);
    EXPECT_EQ(page.reason, "Forbidden For Now");
    const std::string url = server.url("/refused");
    for (const auto& [name, form] : forms) {
        SCOPED_TRACE(name);
        if (std::string(name) == "get") continue;
        streamed.clear();
        try {
            form(request(url));
            ADD_FAILURE() << "no error";
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(e.status, 403);
            EXPECT_EQ(std::string(e.what()), url + ": сервер ответил HTTP 403 Forbidden For Now");
        }
        EXPECT_EQ(streamed, "");  // the refusal's body is not read
    }
    EXPECT_FALSE(fs::exists(dir / "2"));
    try {
        ok_body(page, url);
        ADD_FAILURE() << "no error";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(std::string(e.what()), url + ": сервер ответил HTTP 403 Forbidden For Now");
    }
}

// A reason phrase is the server's own words, which refusals quote and windows show: every form
// gives it escaped on one line as it is read, and so does the refusal's text.
TEST(HttpClient, AReasonPhraseIsReadEscapedOnOneLine) {
    const std::string tags = "\U000E0048\U000E0049\U000E0044";  // "HID", drawn as nothing
    struct Case {
        const char* what;
        std::string sent, read;
    };
    const Case cases[] = {
        {"a right-to-left override", "KCOLB \u202EBLOCK", "KCOLB \\u202eBLOCK"},
        {"tag characters", "ADMIN" + tags, "ADMIN\\U000e0048\\U000e0049\\U000e0044"},
        {"a terminal's escape and a tab", "\x1b[31mRED\tX", "\\x1b[31mRED\\tX"},
        {"a carriage return inside", "Forbidden\rFORGED", "Forbidden\\rFORGED"},
        {"Cyrillic stays", "Доступ закрыт", "Доступ закрыт"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpTestServer server;
        server.set("/no", {.status = 403, .body = "нет", .reason = c.sent});
        const std::string url = server.url("/no");
        EXPECT_EQ(native_http_client().get(request(url)).reason, c.read);
        EXPECT_EQ(native_http_client().post(request(url), "{}").reason, c.read);
        try {
            native_http_client().get_to(request(url), [](std::string_view) {});
            ADD_FAILURE() << "no error";
        } catch (const HttpStatusError& e) {
            EXPECT_EQ(std::string(e.what()), url + ": сервер ответил HTTP 403 " + c.read);
        }
    }
}

// A peer that asks for a Windows logon gets its refusal back to the caller and no answer of the
// user's: no second request, no Authorization header.
TEST(HttpClient, AnAskedLogonIsNeverAnswered) {
    HttpTestServer server;
    for (const char* scheme : {"NTLM", "Negotiate"}) {
        SCOPED_TRACE(scheme);
        const std::string path = std::string("/") + scheme;
        HttpTestServer::Reply ask{401, "{}"};
        ask.headers = {{"WWW-Authenticate", scheme}};
        server.set(path, ask);
        const size_t before = server.requests().size();
        EXPECT_EQ(native_http_client().get(request(server.url(path))).status, 401);
        EXPECT_EQ(native_http_client().post(request(server.url(path)), "{}").status, 401);
        const auto got = server.requests();
        ASSERT_EQ(got.size(), before + 2);
        for (size_t i = before; i < got.size(); ++i)
            EXPECT_EQ(got[i].header("Authorization"), "");
    }
}

// What the sink throws ends the transfer and reaches the caller unchanged.
TEST(HttpClient, SinkFailureStopsTheTransfer) {
    HttpTestServer server;
    HttpTestServer::Reply big{200, std::string(1 << 20, 'x')};
    server.set("/big", big);
    size_t calls = 0;
    EXPECT_THROW(native_http_client().get_to(request(server.url("/big")),
                                             [&](std::string_view) {
                                                 ++calls;
                                                 throw OsError(28, "диск полон");
                                             }),
                 OsError);
    EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace kestrelink
