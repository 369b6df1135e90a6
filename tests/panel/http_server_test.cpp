#include "support/where_tests_run.h"
#ifndef _WIN32

#include "panel/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/processes.h"
#include "platform/sockets.h"
#include "support/connect_from.h"
#include "support/http_raw_client.h"
#include "support/http_reply.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/errors.h"
#include "util/unicode_regex.h"

namespace kestrelink {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::exchange_raw;
using test::read_to_end;

using Reply = test::HttpReply;
using test::parse_reply;

Reply exchange(uint16_t port, std::string_view request, const std::string& host = "127.0.0.1") {
    return parse_reply(exchange_raw(host, port, request));
}

// What Firefox sends for the panel page with a session's worth of cookies from other services on
// the same name (about 3 KiB): heads of this size must always be served.
std::string browser_head() {
    std::string cookies;
    for (int i = 0; cookies.size() < 2400; ++i)
        cookies += (i ? "; " : "") + fmt::format("_ga_{:04d}=GS1.1.1718000000.{}.1.1718000{:03d}.0.0.0", i, i, i);
    return "GET /?msg=%D0%A1%D0%BE%D1%85%D1%80%D0%B0%D0%BD%D0%B5%D0%BD%D0%BE&err= HTTP/1.1\r\n"
           "Host: 192.168.1.10:8100\r\n"
           "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:127.0) Gecko/20100101 Firefox/127.0\r\n"
           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8\r\n"
           "Accept-Language: ru-RU,ru;q=0.8,en-US;q=0.5,en;q=0.3\r\n"
           "Accept-Encoding: gzip, deflate\r\n"
           "Referer: http://192.168.1.10:8100/\r\n"
           "Connection: keep-alive\r\n"
           "Cookie: " +
           cookies +
           "\r\n"
           "Upgrade-Insecure-Requests: 1\r\n"
           "Sec-Fetch-Dest: document\r\n"
           "Sec-Fetch-Mode: navigate\r\n"
           "Sec-Fetch-Site: same-origin\r\n"
           "Sec-Fetch-User: ?1\r\n"
           "Priority: u=0, i\r\n\r\n";
}

// A head of exactly `size` bytes, blank line included, made up by one long header.
std::string head_of_size(size_t size) {
    std::string start = "GET / HTTP/1.0\r\nX-Pad: ";
    return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
}

const Regex DATE_LINE(
    R"(Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT)",
    false);

class HttpServerTest : public ::testing::Test {
protected:
    // Nominal waits run 20 times faster: request deadline 1.5 s, poll 50 ms, linger 100 ms.
    void SetUp() override { set_clock(&clock_); }
    void TearDown() override {
        stop();
        set_clock(nullptr);
    }

    void start(HttpHandler handler, WorkerPool::Sizes workers = WorkerPool::for_this_machine()) {
        server_ = std::make_unique<DualStackServer>(0, std::move(handler), nullptr, workers);
        loop_ = std::thread([this] { server_->serve_forever(); });
    }
    void stop() {
        if (!server_) return;
        server_->shutdown();
        loop_.join();
        server_.reset();
    }
    uint16_t port() const { return server_->port(); }

    // Answers with what it read of the request, so tests can see what a handler sees.
    void start_echo(WorkerPool::Sizes workers = WorkerPool::for_this_machine()) {
        start(
            [this](HttpExchange& ex) {
                ++handled_;
                const auto& rq = ex.request();
                if (rq.path == "/boom") throw RuntimeError("сбой обработчика");
                std::string body = "method=" + rq.method + "\npath=" + rq.path + "\nquery=" + rq.query +
                                   "\npeer=" + ex.peer_ip() + "\nhost=" + rq.header("hOsT").value_or("<none>") +
                                   "\nx-a=" + rq.header("X-A").value_or("<none>") + "\n";
                ex.send_response(200);
                ex.send_header("Content-Type", "text/plain; charset=utf-8");
                ex.send_header("Content-Length", std::to_string(body.size()));
                ex.send_header("X-Second", "2");
                ex.end_headers();
                ex.write(body);
            },
            workers);
    }

    TestClock clock_{0.05};
    std::unique_ptr<DualStackServer> server_;
    std::thread loop_;
    std::atomic<int> handled_{0};
};

TEST_F(HttpServerTest, ReplyFramingIsStatusServerDateThenHandlerHeadersInOrder) {
    start_echo();
    Reply r = exchange(port(), "GET /a?b=1 HTTP/1.0\r\nHost: x\r\n\r\n");
    EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
    ASSERT_EQ(r.lines.size(), 5u) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.lines[0], "Server: Kestrelink/1.3.4");
    EXPECT_TRUE(DATE_LINE.full_match(r.lines[1])) << r.lines[1];
    EXPECT_EQ(r.lines[2], "Content-Type: text/plain; charset=utf-8");
    EXPECT_EQ(r.lines[3], "Content-Length: " + std::to_string(r.body.size()));
    EXPECT_EQ(r.lines[4], "X-Second: 2");
    EXPECT_NE(r.body.find("path=/a\nquery=b=1\n"), std::string::npos);
}

TEST_F(HttpServerTest, HandlerSeesPeerTargetAndHeadersAsSent) {
    start_echo();
    struct Case {
        std::string host;
        std::string request;
        std::string expect;  // lines the echo must contain
    };
    std::vector<Case> cases = {
        {"127.0.0.1", "GET / HTTP/1.0\r\n\r\n", "peer=::ffff:127.0.0.1\n"},
        {"::1", "GET / HTTP/1.0\r\n\r\n", "peer=::1\n"},
        // path never decoded, split at the first "?"
        {"127.0.0.1", "GET /api/%73tatus?x=%41&y?z HTTP/1.0\r\n\r\n", "path=/api/%73tatus\nquery=x=%41&y?z\n"},
        {"127.0.0.1", "GET /api/printers/ HTTP/1.0\r\n\r\n", "path=/api/printers/\nquery=\n"},
        {"127.0.0.1", "POST /p HTTP/1.0\r\n\r\n", "method=POST\npath=/p\n"},
        // any case, first occurrence, blanks around the value dropped
        {"127.0.0.1", "GET / HTTP/1.0\r\nHOST:   first  \r\nhost: second\r\n\r\n", "host=first\n"},
        {"127.0.0.1", "GET / HTTP/1.0\r\nx-a: 1\r\nX-A: 2\r\n\r\n", "x-a=1\n"},
        {"127.0.0.1", "GET / HTTP/1.0\r\nX-A:\r\n\r\n", "x-a=\n"},
        {"127.0.0.1", "GET / HTTP/1.0\r\n\r\n", "host=<none>\n"},
        // bare LF line ends and a 1.1 client are served (the answer is still 1.0)
        {"127.0.0.1", "GET /lf HTTP/1.1\nX-A: lf\n\n", "path=/lf\n"},
    };
    for (const auto& c : cases) {
        Reply r = exchange(port(), c.request, c.host);
        EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK") << c.request;
        EXPECT_NE(r.body.find(c.expect), std::string::npos) << c.request << "\n" << r.body;
    }
}

TEST_F(HttpServerTest, MalformedHeadsAreAnsweredByTheServer) {
    start_echo();
    auto headers = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "X-H" + std::to_string(i) + ": v\r\n";
        return s;
    };
    // The head is bounded as a whole, blank line included: a request line that leaves room for the
    // blank line passes, one byte more is a head too large, and a request line past the bound on
    // its own is too long a target.
    std::string at_limit = "GET /" + std::string(MAX_HEAD - 18, 'a') + " HTTP/1.0\r\n";
    ASSERT_EQ(at_limit.size() + 2, MAX_HEAD);
    std::string over_limit = "GET /" + std::string(MAX_HEAD - 17, 'a') + " HTTP/1.0\r\n";
    std::string line_over = "GET /" + std::string(MAX_HEAD - 15, 'a') + " HTTP/1.0\r\n";
    ASSERT_EQ(head_of_size(MAX_HEAD).size(), MAX_HEAD);
    ASSERT_GT(browser_head().size(), 2500u);
    struct Case {
        std::string request;
        std::string status;  // "" : served by the handler
    };
    std::vector<Case> cases = {
        {"HEAD / HTTP/1.0\r\n\r\n", "501 Not Implemented"},
        {"PUT / HTTP/1.0\r\n\r\n", "501 Not Implemented"},
        {"get / HTTP/1.0\r\n\r\n", "501 Not Implemented"},
        // refused before the head is looked at any further
        {"HEAD / HTTP/9.0\r\n" + headers(101) + "\r\n", "501 Not Implemented"},
        {"GET /" + std::string(70000, 'a') + " HTTP/1.0\r\n\r\n", "414 Request-URI Too Long"},
        {at_limit + "\r\n", ""},
        {over_limit + "\r\n", "431 Request Header Fields Too Large"},
        {line_over + "\r\n", "414 Request-URI Too Long"},
        {head_of_size(MAX_HEAD), ""},
        {head_of_size(MAX_HEAD + 1), "431 Request Header Fields Too Large"},
        {browser_head(), ""},
        {"GET / HTTP/1.0\r\n" + headers(100) + "\r\n", ""},
        {"GET / HTTP/1.0\r\n" + headers(101) + "\r\n", "431 Request Header Fields Too Large"},
        {"GET / HTTP/1.0\r\nX-A: " + std::string(70000, 'b') + "\r\n\r\n", "431 Request Header Fields Too Large"},
        // many short headers count in all, not line by line
        {"GET / HTTP/1.0\r\n" + std::string(40, 'X') + ": " + std::string(MAX_HEAD / 2, 'v') + "\r\n" +
             std::string(40, 'Y') + ": " + std::string(MAX_HEAD / 2, 'v') + "\r\n\r\n",
         "431 Request Header Fields Too Large"},
        {"GET / HTTP/2.0\r\n\r\n", "505 HTTP Version Not Supported"},
        {"GET / HTTP/10.0\r\n\r\n", "505 HTTP Version Not Supported"},
        {"GET / HTTP/1\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.x\r\n\r\n", "400 Bad Request"},
        {"GET / FTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET /\r\n\r\n", "400 Bad Request"},
        {"GET  / HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.0 x\r\n\r\n", "400 Bad Request"},
        {"\r\n", "400 Bad Request"},
        {"GET /a\x01 HTTP/1.0\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.0\r\nno colon\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.0\r\nX-A: 1\r\n folded\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.0\r\nX-A : 1\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.0\r\n: 1\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.0\r\nX-A: a\0b\r\n\r\n"s, "400 Bad Request"},
        {"GET / HTTP/1.0\r\nX-A: a\rb\r\n\r\n", "400 Bad Request"},
    };
    for (const auto& c : cases) {
        int before = handled_;
        Reply r = exchange(port(), c.request);
        std::string shown = c.request.substr(0, 60);
        if (c.status.empty()) {
            EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK") << shown;
            EXPECT_EQ(handled_, before + 1) << shown;
            continue;
        }
        EXPECT_EQ(r.status_line, "HTTP/1.0 " + c.status) << shown;
        EXPECT_EQ(handled_, before) << shown;
        ASSERT_GE(r.lines.size(), 4u) << shown;
        EXPECT_EQ(r.lines[0], "Server: Kestrelink/1.3.4");
        EXPECT_TRUE(DATE_LINE.full_match(r.lines[1]));
        EXPECT_EQ(r.lines[3], "Content-Length: " + std::to_string(r.body.size())) << shown;
    }
}

TEST_F(HttpServerTest, EarlyEndOfStream) {
    start_echo();
    struct Case {
        std::string request;
        std::string status;  // "" : closed without a reply
    };
    std::vector<Case> cases = {
        {"", ""},
        {"GET / HTTP/1.0", "400 Bad Request"},
        {"GET / HTTP/1.0\r\nX-A: 1\r\n", "400 Bad Request"},
    };
    for (const auto& c : cases) {
        platform::Socket s = platform::connect_tcp("127.0.0.1", port(), 5s);
        s.send_all(c.request);
        s.shutdown_send();
        std::string got = read_to_end(s);
        if (c.status.empty())
            EXPECT_EQ(got, "");
        else
            EXPECT_EQ(parse_reply(got).status_line, "HTTP/1.0 " + c.status) << c.request;
    }
    EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerTest, GarbageNeverGetsPastTheServer) {
    start_echo();
    std::mt19937 rng(12345);
    const std::string alphabet = "GETPOST /?:HTP1.0\r\n\t\0\x7f\xff abc"s;
    for (int i = 0; i < 60; ++i) {
        std::string junk;
        size_t len = rng() % 400;
        for (size_t k = 0; k < len; ++k)
            junk += i % 2 ? static_cast<char>(rng() & 0xff) : alphabet[rng() % alphabet.size()];
        platform::Socket s = platform::connect_tcp("127.0.0.1", port(), 5s);
        s.send_all(junk);
        s.shutdown_send();
        std::string got = read_to_end(s);
        // Either a reply from the server itself, a close, or (for a well-formed head) the handler.
        EXPECT_TRUE(got.empty() || got.rfind("HTTP/1.0 ", 0) == 0) << got;
    }
    EXPECT_EQ(exchange(port(), "GET / HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 200 OK");
}

TEST_F(HttpServerTest, EscapingHandlerErrorClosesWithoutReplyAndServingGoesOn) {
    start([](HttpExchange& ex) {
        const auto& path = ex.request().path;
        if (path == "/throw") throw RuntimeError("сбой обработчика");
        // An error that quotes what the request carried.
        if (path == "/quote") throw RuntimeError("нет «a\nОшибка при обработке запроса от x: y\x1b[2J\u202eb»");
        if (path == "/half") {
            // a head begun but not ended never reaches the peer
            ex.send_response(200);
            ex.send_header("Content-Type", "text/plain");
            throw std::runtime_error("oops");
        }
        if (path == "/split") {
            ex.send_response(303);
            ex.send_header("Location", "/\r\nSet-Cookie: x=1");
            ex.end_headers();
            return;
        }
        if (path == "/nothing") return;
        ex.send_response(200);
        ex.end_headers();
    });
    test::LogCapture log;
    testing::internal::CaptureStderr();
    for (std::string path : {"/throw", "/half", "/split", "/nothing", "/quote"}) {
        EXPECT_EQ(exchange_raw("127.0.0.1", port(), "GET " + path + " HTTP/1.0\r\n\r\n"), "") << path;
        EXPECT_EQ(exchange(port(), "GET /ok HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 200 OK") << path;
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Ошибка при обработке запроса от ::ffff:127.0.0.1: сбой обработчика"), std::string::npos) << err;
    // Each failure keeps to its one line.
    EXPECT_NE(err.find("Ошибка при обработке запроса от ::ffff:127.0.0.1: нет «a\\nОшибка при обработке запроса от x: "
                       "y\\x1b[2J\\u202eb»\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(("\n" + err).find("\nОшибка при обработке запроса от x"), std::string::npos) << err;
    // the service log keeps no trace of a failed request
    EXPECT_TRUE(log.records().empty());
}

TEST_F(HttpServerTest, SilentClientsDelayNobody) {
    // A request deadline of 6 s, so requests that are served at once stay far below it also on
    // a busy machine.
    clock_.factor = 0.2;
    start_echo();
    // More silent peers than the listen queue holds: each has a thread of its own.
    std::vector<platform::Socket> silent;
    for (int i = 0; i < 8; ++i) {
        silent.push_back(platform::connect_tcp(i % 2 ? "::1" : "127.0.0.1", port(), 5s));
        std::this_thread::sleep_for(10ms);  // connects faster than threads start would overflow the queue
    }
    std::this_thread::sleep_for(100ms);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(exchange(port(), "GET / HTTP/1.0\r\n\r\n").status_line, "HTTP/1.0 200 OK");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);

    // A peer that never finishes its head is let go once the request deadline passes.
    for (auto& s : silent) {
        s.set_recv_timeout(30s);
        char c;
        EXPECT_EQ(s.recv(&c, 1), 0u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
}

// Few workers and the request deadline at its full 30 s: silent peers elsewhere hold only their
// share of the workers, and their other connections wait in the queue, so this computer and other
// peers are served at once.
TEST_F(HttpServerTest, SilentPeersElsewhereHoldOnlyTheirShareOfTheWorkers) {
    clock_.factor = 1.0;
    start_echo({4, 1, 1});
    std::vector<platform::Socket> silent;
    for (const char* peer : {"127.0.0.2", "127.0.0.3"})
        for (int i = 0; i < 6; ++i)
            silent.push_back(test::connect_from(peer, "127.0.0.1", port()));
    std::this_thread::sleep_for(100ms);  // every silent connection queued or holding a worker
    for (const char* peer : {"127.0.0.1", "127.0.0.4", "127.0.0.1"}) {
        platform::Socket s = test::connect_from(peer, "127.0.0.1", port());
        s.send_all("GET / HTTP/1.0\r\n\r\n");
        EXPECT_EQ(parse_reply(read_to_end(s, 5s)).status_line, "HTTP/1.0 200 OK") << peer;
    }
}

// Two workers and the request deadline at its full 30 s: connections of this computer that say
// nothing wait without a worker, so the next request, from the same address, is answered at once.
TEST_F(HttpServerTest, SilentConnectionsHoldNoWorker) {
    clock_.factor = 1.0;
    start_echo({2, 2, 0});
    std::vector<platform::Socket> silent;
    for (int i = 0; i < 20; ++i)
        silent.push_back(test::connect_from("", i % 2 ? "::1" : "127.0.0.1", port()));
    std::this_thread::sleep_for(100ms);
    for (const char* dest : {"127.0.0.1", "::1", "127.0.0.1"}) {
        const auto asked = std::chrono::steady_clock::now();
        platform::Socket s = test::connect_from("", dest, port());
        s.send_all("GET / HTTP/1.0\r\n\r\n");
        EXPECT_EQ(parse_reply(read_to_end(s, 5s)).status_line, "HTTP/1.0 200 OK") << dest;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << dest;
    }
}

TEST_F(HttpServerTest, TricklingRequestIsCutAtTheRequestDeadline) {
    // A request deadline of 3 s: the head's end, sent after 0.6 s, arrives well inside it also on
    // a busy machine.
    clock_.factor = 0.1;
    // Reads the body it was promised before answering, as the panel's POSTs do.
    start([this](HttpExchange& ex) {
        ++handled_;
        std::string body = ex.read_body(std::stoul(ex.request().header("Content-Length").value_or("0")));
        ex.send_response(200);
        ex.send_header("Content-Length", std::to_string(body.size()));
        ex.end_headers();
        ex.write(body);
    });
    struct Case {
        std::string what;
        std::string sent_at_once;  // then one byte every 100 ms, each well inside the deadline
        int handled;
    };
    const Case cases[] = {
        {"head", "GET / HTTP/1.0\r\nX-A: ", 0},
        {"body", "POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n", 1},
        {"head, then body", "POST / HTTP/1.0\r\nContent-Length: 1000\r\nX-A: ", 1},
    };
    for (const Case& c : cases) {
        int before = handled_;
        platform::Socket s = platform::connect_tcp("127.0.0.1", port(), 5s);
        auto t0 = std::chrono::steady_clock::now();
        s.send_all(c.sent_at_once);
        bool cut = false;
        std::string reply;
        try {
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(100ms);
                s.send_all(c.what == "head, then body" && i == 5 ? "1\r\n\r\n" : "x");
            }
        } catch (const OsError&) {
            cut = true;
        }
        if (!cut) {
            reply = read_to_end(s, 5s);
            cut = true;
        }
        // The deadline here is 3 s for head and body together; the trickle would last 10 s.
        EXPECT_TRUE(cut) << c.what;
        EXPECT_EQ(reply, "") << c.what;  // closed without a word, as a head that never ends
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s) << c.what;
        EXPECT_EQ(handled_, before + c.handled) << c.what;
    }
}

TEST_F(HttpServerTest, OversizedHeadIsRefusedAndClosedAtOnce) {
    clock_.factor = 0.2;  // a request deadline of 6 s, far from a refusal at once
    start_echo();
    // The peer keeps its side open: the refusal and the close must not wait for it.
    platform::Socket s = platform::connect_tcp("127.0.0.1", port(), 5s);
    auto t0 = std::chrono::steady_clock::now();
    s.send_all(head_of_size(MAX_HEAD + 4096));
    Reply r = parse_reply(read_to_end(s, 5s));
    EXPECT_EQ(r.status_line, "HTTP/1.0 431 Request Header Fields Too Large");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerTest, BodyIsReadUpToTheLimitAndWaitedFor) {
    start([](HttpExchange& ex) {
        size_t announced = std::stoul(ex.request().header("Content-Length").value_or("0"));
        std::string body = ex.read_body(std::min<size_t>(announced, 65536));
        std::string sum = std::to_string(body.size()) + ":" + body.substr(0, 8) + ":" +
                          (body.size() > 8 ? body.substr(body.size() - 8) : "");
        ex.send_response(200);
        ex.send_header("Content-Length", std::to_string(sum.size()));
        ex.end_headers();
        ex.write(sum);
    });
    auto pattern = [](size_t n) {
        std::string s;
        for (size_t i = 0; s.size() < n; ++i)
            s += fmt::format("{:07d}|", i);
        return s.substr(0, n);
    };
    // Larger than the limit: only the limit is read, and the reply still arrives whole.
    std::string big = pattern(200000);
    Reply r = exchange(port(), "POST / HTTP/1.0\r\nContent-Length: 200000\r\n\r\n" + big);
    EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(r.body, "65536:" + big.substr(0, 8) + ":" + big.substr(65536 - 8, 8));

    // The body comes later than the head and in pieces: the read waits for all of it.
    platform::Socket s = platform::connect_tcp("::1", port(), 5s);
    s.send_all("POST / HTTP/1.0\r\nContent-Length: 30000\r\n\r\n");
    std::string body = pattern(30000);
    for (size_t off = 0; off < body.size(); off += 10000) {
        std::this_thread::sleep_for(50ms);
        s.send_all(body.substr(off, 10000));
    }
    EXPECT_EQ(parse_reply(read_to_end(s)).body, "30000:" + body.substr(0, 8) + ":" + body.substr(30000 - 8));

    // Fewer bytes than announced and the peer ends its side: the read takes what came.
    platform::Socket t = platform::connect_tcp("127.0.0.1", port(), 5s);
    t.send_all("POST / HTTP/1.0\r\nContent-Length: 100\r\n\r\nshort body");
    t.shutdown_send();
    EXPECT_EQ(parse_reply(read_to_end(t)).body, "10:short bo:ort body");
}

TEST_F(HttpServerTest, StreamedBodyArrivesWholeOverCurl) {
    const size_t PIECE = 65536;
    std::string payload;
    for (size_t i = 0; payload.size() < PIECE * 20 + 123; ++i)
        payload += static_cast<char>((i * 7919) >> 3);
    start([&payload, PIECE](HttpExchange& ex) {
        ex.send_response(200);
        ex.send_header("Content-Type", "application/zip");
        ex.send_header("Content-Length", std::to_string(payload.size()));
        ex.send_header("X-Inf", "drv.inf");
        ex.end_headers();
        for (size_t off = 0; off < payload.size(); off += PIECE)
            ex.write(std::string_view(payload).substr(off, PIECE));
    });
    Reply raw = exchange(port(), "GET /api/driver HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(raw.body == payload) << raw.body.size();

    test::TempDir dir;
    for (std::string host : {"127.0.0.1", "[::1]"}) {
        std::string out = (dir / "out.zip").string();
        auto res =
            platform::processes().run({"curl", "-sS", "--max-time", "20", "-D", (dir / "head.txt").string(), "-o", out,
                                       "http://" + host + ":" + std::to_string(port()) + "/api/driver"});
        EXPECT_EQ(res.exit_code, 0u) << res.err;
        EXPECT_TRUE(test::read_file(out) == payload) << host;
        EXPECT_EQ(test::read_file(dir / "head.txt").rfind("HTTP/1.0 200 OK\r\nServer: Kestrelink/1.3.4\r\nDate: ", 0),
                  0u);
    }
}

TEST_F(HttpServerTest, CurlSeesTheFramingAndTheRefusals) {
    start_echo();
    std::string base = "http://127.0.0.1:" + std::to_string(port());
    struct Case {
        std::vector<std::string> args;
        std::string first_line;
    };
    std::vector<Case> cases = {
        {{base + "/x"}, "HTTP/1.0 200 OK"},
        {{"http://[::1]:" + std::to_string(port()) + "/x"}, "HTTP/1.0 200 OK"},
        {{"-I", base + "/"}, "HTTP/1.0 501 Not Implemented"},
        {{"-X", "DELETE", base + "/"}, "HTTP/1.0 501 Not Implemented"},
        {{"--http1.1", base + "/" + std::string(70000, 'a')}, "HTTP/1.0 414 Request-URI Too Long"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"curl", "-sS", "-i", "--max-time", "20"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto res = platform::processes().run(argv);
        EXPECT_EQ(res.out.substr(0, res.out.find("\r\n")), c.first_line) << res.err;
        EXPECT_NE(res.out.find("\r\nServer: Kestrelink/1.3.4\r\nDate: "), std::string::npos);
    }
}

TEST_F(HttpServerTest, DestructionWaitsForRunningRequests) {
    std::atomic<bool> entered{false}, finished{false};
    start([&](HttpExchange& ex) {
        entered = true;
        std::this_thread::sleep_for(300ms);
        ex.send_response(200);
        ex.send_header("Content-Length", "4");
        ex.end_headers();
        ex.write("done");
        finished = true;
    });
    std::string got;
    std::thread client([&] { got = exchange_raw("127.0.0.1", port(), "GET / HTTP/1.0\r\n\r\n"); });
    while (!entered)
        std::this_thread::sleep_for(5ms);
    stop();
    EXPECT_TRUE(finished);
    client.join();
    EXPECT_EQ(parse_reply(got).body, "done");
}

// A burst that comes while the only worker is busy waits in the listen queue, every connection
// of it: one the system drops for want of room learns of it only when its handshake is tried
// again, a second later.
TEST_F(HttpServerTest, BurstWhileEveryWorkerIsBusyWaitsInTheQueue) {
    std::atomic<bool> held{false}, release{false};
    start(
        [&](HttpExchange& ex) {
            if (ex.request().path == "/hold") {
                held = true;
                test::wait_until([&] { return release.load(); });
            }
            ex.send_response(200);
            ex.send_header("Content-Length", "0");
            ex.end_headers();
        },
        {1, 1, 1});
    std::string first;
    std::thread holder([&] { first = exchange_raw("127.0.0.1", port(), "GET /hold HTTP/1.0\r\n\r\n"); });
    struct Release {
        std::atomic<bool>& release;
        std::thread& holder;
        ~Release() {
            release = true;
            holder.join();
        }
    } at_end{release, holder};
    ASSERT_TRUE(test::wait_until([&] { return held.load(); }, 5s));

    // Every handshake is started before any is waited for.
    std::vector<platform::Socket> burst;
    for (int i = 0; i < 64; ++i)
        burst.push_back(test::start_connect("", "127.0.0.1", port()));
    const auto retry_due = std::chrono::steady_clock::now() + 800ms;
    for (size_t i = 0; i < burst.size(); ++i) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(retry_due - std::chrono::steady_clock::now());
        ASSERT_NO_THROW(test::finish_connect(burst[i], std::max(left, 1ms))) << "connection " << i;
        burst[i].send_all("GET / HTTP/1.0\r\n\r\n");
    }
    release = true;
    for (auto& s : burst)
        EXPECT_EQ(parse_reply(read_to_end(s, 5s)).status_line, "HTTP/1.0 200 OK");
}

TEST_F(HttpServerTest, LoopEndsOnShutdownOrCloseAndThePortIsExclusive) {
    start_echo();
    EXPECT_THROW(DualStackServer(port(), [](HttpExchange&) {}), OsError);

    auto t0 = std::chrono::steady_clock::now();
    server_->server_close();
    loop_.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    server_.reset();

    start_echo();
    t0 = std::chrono::steady_clock::now();
    server_->shutdown();
    loop_.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);  // poll interval here: 50 ms
    server_.reset();
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(PanelHttpServer, "curl as the client")
#endif
