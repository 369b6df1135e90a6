#include "panel/http_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "common/constants.h"
#include "net/accept_loop.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/std_streams.h"
#include "util/text.h"
#include "util/time_text.h"

namespace kestrelink {

namespace {

using namespace std::chrono_literals;

// After the reply the server stops sending and reads what the peer still sends for at most this
// long before it closes: closing with unread bytes makes the system reset the connection, and a
// reset can destroy a reply the peer has not read yet (a refused over-long head, for one).
constexpr auto LINGER = 2s;

// The status line and the two headers every reply starts with.
std::string status_head(int code) {
    return fmt::format("HTTP/1.0 {} {}\r\nServer: {}/{}\r\nDate: {}\r\n", code, http_reason(code), APP, VERSION,
                       http_date(clock().wall_now()));
}

std::string_view refusal_text(int code) {
    switch (code) {
        case 414:
            return "Слишком длинная строка запроса";
        case 431:
            return "Слишком длинные заголовки или их слишком много";
        case 501:
            return "Метод не поддерживается";
        case 505:
            return "Версия HTTP не поддерживается";
        default:
            return "Неверный запрос";
    }
}

// The server's own answer to a head it refused.
std::string refusal(int code) {
    std::string_view body = refusal_text(code);
    return fmt::format("{}Content-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n\r\n{}", status_head(code),
                       body.size(), body);
}

// Reads of the request. Head and body share the one deadline: a time-out per read would let a
// peer that sends a byte now and then keep the thread for days.
ReadFn read_until(platform::Socket& sock, std::chrono::steady_clock::time_point deadline) {
    return [&sock, deadline](char* buf, size_t n) -> size_t {
        auto left = deadline - clock().steady_now();
        if (left <= 0s) throw TimeoutError("HTTP: request time-out");
        sock.set_recv_timeout(left);
        return sock.recv(buf, n);
    };
}
// What a handler sends, for the socket: the head (always the first piece) waits for the body's
// first piece, so a small reply leaves in one send and one segment rather than two.
class ReplySender {
public:
    explicit ReplySender(platform::Socket& sock) : sock_(sock) {}

    void send(std::string_view bytes) {
        if (!head_seen_) {
            head_seen_ = true;
            held_ = bytes;
            return;
        }
        if (held_.empty()) return sock_.send_all(bytes);
        held_ += bytes;
        const std::string both = std::move(held_);
        held_.clear();
        sock_.send_all(both);
    }
    // A head that no body followed (a redirect, a handler that failed after the head) goes out
    // now. A failure here is the peer's: it ends the connection as any failed send does.
    void flush() noexcept {
        if (held_.empty()) return;
        const std::string head = std::move(held_);
        held_.clear();
        try {
            sock_.send_all(head);
        } catch (...) {
        }
    }

private:
    platform::Socket& sock_;
    bool head_seen_ = false;
    std::string held_;
};

void linger_close(platform::Socket& s) noexcept {
    s.shutdown_send();
    try {
        auto deadline = clock().steady_now() + clock().scaled(LINGER);
        char sink[4096];
        for (;;) {
            auto left = deadline - clock().steady_now();
            if (left <= 0s) break;
            s.set_recv_timeout(left);
            if (s.recv(sink, sizeof sink) == 0) break;
        }
    } catch (...) {
        // time-out or reset: either way the peer has had its chance
    }
    s.close();
}

}  // namespace

std::string_view http_reason(int code) {
    switch (code) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "Request-URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "";
    }
}

HttpExchange::HttpExchange(IncomingRequest request, ConnectionEnds ends, RequestReader& body, SendFn send)
    : request_(std::move(request)), ends_(std::move(ends)), body_(body), send_(std::move(send)) {}

std::string HttpExchange::read_body(size_t n) {
    try {
        return body_.read_body(n);
    } catch (...) {
        connection_failed_ = true;
        throw;
    }
}

void HttpExchange::send_response(int code) {
    if (status_started_) throw std::logic_error("HTTP: status already sent");
    status_started_ = true;
    head_ = status_head(code);
}

void HttpExchange::send_header(std::string_view name, std::string_view value) {
    if (!status_started_ || headers_sent_) throw std::logic_error("HTTP: header outside the head");
    if (!is_http_token(name) || !is_header_value(value))
        throw std::invalid_argument("HTTP: unsafe header " + std::string(name));
    head_ += fmt::format("{}: {}\r\n", name, value);
}

void HttpExchange::end_headers() {
    if (!status_started_ || headers_sent_) throw std::logic_error("HTTP: head ended twice");
    head_ += "\r\n";
    headers_sent_ = true;
    transmit(head_);
    head_.clear();
}

void HttpExchange::write(std::string_view bytes) {
    if (!headers_sent_) throw std::logic_error("HTTP: body before the head");
    transmit(bytes);
}

void HttpExchange::transmit(std::string_view bytes) {
    try {
        send_(bytes);
    } catch (...) {
        connection_failed_ = true;
        throw;
    }
}

DualStackServer::DualStackServer(uint16_t port, HttpHandler handler, ConnectionLimits* limits,
                                 WorkerPool::Sizes workers)
    : handler_(std::move(handler)), limits_(limits) {
    server_bind(port);
    // A client speaks first: until it does, its connection waits without a worker.
    workers.first_bytes = REQUEST_TIMEOUT;
    workers_ = std::make_unique<WorkerPool>(workers, "http");
}

DualStackServer::~DualStackServer() {
    shutdown();
    server_close();
    {
        std::unique_lock<std::mutex> lock(mu_);
        loop_done_.wait(lock, [this] { return !serving_; });
    }
    // Workers use the handler and this object; the peers' time-outs bound this wait.
    workers_.reset();
}

void DualStackServer::server_bind(uint16_t port) {
    // V6ONLY off and exclusive use of the port are the listener's own (platform seam).
    listener_ = std::make_unique<platform::Listener>(port, LISTEN_BACKLOG);
}

void DualStackServer::shutdown() noexcept {
    stop_.set();
}

void DualStackServer::server_close() noexcept {
    listener_->close();
}

void DualStackServer::serve_forever(std::chrono::nanoseconds poll_interval) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        serving_ = true;
    }
    struct Done {
        DualStackServer& s;
        ~Done() {
            std::lock_guard<std::mutex> lock(s.mu_);
            s.serving_ = false;
            s.loop_done_.notify_all();
        }
    } done{*this};

    AcceptLoop how;
    how.failure_line = [this](const std::string& error) {
        return fmt::format("Порт {}: соединение не принято ({}), приём продолжается", port(), error);
    };
    how.poll = poll_interval;
    how.limits = limits_;
    how.serve = [this](platform::Accepted conn) { serve_connection(conn); };
    Acceptor acceptor(*listener_, stop_, how);
    workers_->serve(acceptor);
}

void DualStackServer::serve_connection(platform::Accepted& conn) noexcept {
    platform::Socket& sock = conn.socket;
    bool done_reading = false;  // the peer sent its whole request and has nothing more to send
    try {
        sock.set_send_timeout(clock().scaled(IO_TIMEOUT));
        RequestReader reader(read_until(sock, clock().steady_now() + clock().scaled(REQUEST_TIMEOUT)));
        auto head = reader.read_head();
        if (head.request) {
            ReplySender sender(sock);
            HttpExchange ex(std::move(*head.request), {conn.peer_ip, conn.peer_port, conn.local_ip, conn.local_port},
                            reader, [&sender](std::string_view bytes) { sender.send(bytes); });
            try {
                handler_(ex);
            } catch (const std::exception& e) {
                // Not the service log: a failed request leaves no trace there. A peer that went
                // away is no failure of the handler and is not reported at all. The error may
                // quote the request, so it keeps to its one line.
                if (!ex.connection_failed())
                    write_std(StdStream::Err, fmt::format("Ошибка при обработке запроса от {}: {}\n", conn.peer_ip,
                                                          one_line(e.what())));
            } catch (...) {
                if (!ex.connection_failed())
                    write_std(StdStream::Err,
                              fmt::format("Ошибка при обработке запроса от {}: неизвестная ошибка\n", conn.peer_ip));
            }
            sender.flush();
            done_reading = ex.request().method == "GET" && !ex.request().header("Content-Length") &&
                           !ex.request().header("Transfer-Encoding");
        } else if (head.error != 0) {
            sock.send_all(refusal(head.error));
        }
    } catch (const TimeoutError&) {
        // silent or stalled peer: closed without a word
    } catch (const OsError&) {
        // reset or closed by the peer
    } catch (const std::exception& e) {
        log_error("Соединение с {}: {}", conn.peer_ip, e.what());
    } catch (...) {
        log_error("Соединение с {}: неизвестная ошибка", conn.peer_ip);
    }
    // A peer with nothing more to send gets the end of the stream at once: only unread bytes
    // would turn the close into a reset. Lingering costs a worker a round trip or more.
    if (done_reading && sock.unread() == 0)
        sock.close();
    else
        linger_close(sock);
}

}  // namespace kestrelink
