/*
 * Serves canned HTTP replies to test clients over real sockets and records the requests it has
 * read whole. The constructor binds the listener and starts one accepting thread, which gives each
 * connection a thread of its own; there handle reads one request, logs it, picks the reply and
 * sends it. mu_ guards the replies, the log and the list of connection threads. The socket loops
 * wait 20 ms at a time and look at stop_ in between, which is how the destructor gets to join the
 * threads.
 */
#include "support/http_test_server.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/raw_socket.h"
#include "util/text.h"

namespace kestrelink::test {

namespace {

using platform::native_handle;

// Connections are non-blocking, and every wait on them is a short poll between looks at the
// server's end: a blocking send may never notice a peer that has gone (under Wine it can miss
// the reset and wait for ever), and would hold the server's end with it.

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 302:
            return "Found";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

std::string HttpTestServer::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return "";
}

HttpTestServer::HttpTestServer(const std::string& address, uint16_t port) : address_(address) {
    listener_ = open_stream(address.find(':') != std::string::npos, true);
    if (!listener_) throw std::runtime_error("socket");
    allow_lingering(listener_.get());
    // A given port may be held for a moment by the local end of another test's connection to
    // this address (the kernel picks such ends from the same range): wait for it to go.
    bool bound = bind_to(listener_.get(), address, port);
    // Up to 100 tries 50 ms apart, about five seconds in all. Port 0 is not retried, as the kernel
    // picks a free port for it.
    for (int i = 0; !bound && address_in_use(last_socket_error()) && port != 0 && i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bound = bind_to(listener_.get(), address, port);
    }
    if (bound && listen_on(listener_.get(), 16)) port_ = bound_port(listener_.get());
    // port_ is still 0 when either the bind or the listen failed, so one check covers both.
    if (port_ == 0) throw std::runtime_error("bind " + address + ":" + std::to_string(port));
    // Started last: the thread uses the other members, and a throw further up leaves no running
    // thread behind.
    acceptor_ = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
    stop_ = true;
    // The acceptor goes first: it alone adds to connections_, so after its join the list can be
    // walked without mu_.
    acceptor_.join();
    for (auto& t : connections_)
        t.join();
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void HttpTestServer::set(const std::string& path, Reply reply) {
    std::lock_guard g(mu_);
    // Replaces an earlier reply for the path; a request already being answered keeps the copy it
    // took.
    replies_[path] = std::move(reply);
}

void HttpTestServer::remove(const std::string& path) {
    std::lock_guard g(mu_);
    replies_.erase(path);
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const {
    std::lock_guard g(mu_);
    return requests_;
}

size_t HttpTestServer::count(const std::string& path) const {
    std::lock_guard g(mu_);
    size_t n = 0;
    for (const auto& r : requests_)
        n += r.target == path ? 1 : 0;
    return n;
}

void HttpTestServer::serve() {
    while (!stop_) {
        if (!readable(listener_.get(), 20)) continue;
        RawSocket c = accept_one(listener_.get());
        if (!c) continue;
        std::lock_guard g(mu_);
        // The socket moves into the thread's lambda and so lives as long as handle needs it. An
        // exception leaving a thread would end the whole test program; caught here, a
        // Content-Length that is no number costs only its own connection.
        connections_.emplace_back([this, c = std::move(c)] {
            try {
                handle(c.get());
            } catch (...) {
            }
        });
    }
}

void HttpTestServer::handle(native_handle fd) {
    std::string head;
    char buf[4096];
    // A read may carry on past the blank line, so head can already hold the start of the body.
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stop_) return;
        if (!readable(fd, 20)) continue;
        const int n = recv_some(fd, buf, sizeof buf);
        // Nothing to read after all means another poll; 0 is the client closing, and a request cut
        // short is not logged.
        if (n < 0 && would_block(last_socket_error())) continue;
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    Request req;
    size_t pos = head.find("\r\n");
    const std::string line = head.substr(0, pos);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    req.method = line.substr(0, sp1);
    // For "GET /feed HTTP/1.1" the spaces are at 3 and 9, so the target is the 5 characters from
    // 4: "/feed".
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    while (true) {
        const size_t start = pos + 2;
        pos = head.find("\r\n", start);
        // A line break right at the start of a line is the blank line that ends the head.
        if (pos == std::string::npos || pos == start) break;
        const std::string h = head.substr(start, pos - start);
        const size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        size_t v = colon + 1;
        while (v < h.size() && h[v] == ' ')
            ++v;
        req.headers.emplace_back(h.substr(0, colon), h.substr(v));
    }
    const std::string length = req.header("Content-Length");
    const size_t want = length.empty() ? 0 : std::stoul(length);
    // Body bytes that came along with the head count towards the length wanted.
    req.body = head.substr(head.find("\r\n\r\n") + 4);
    while (req.body.size() < want) {
        if (stop_) return;
        if (!readable(fd, 20)) continue;
        const int n = recv_some(fd, buf, sizeof buf);
        if (n < 0 && would_block(last_socket_error())) continue;
        if (n <= 0) return;
        req.body.append(buf, static_cast<size_t>(n));
    }
    Reply reply;
    {
        // Logged before anything is sent, so a client that has its answer finds its request in
        // requests(). The reply is copied, so a slow send does not hold the lock.
        std::lock_guard g(mu_);
        requests_.push_back(req);
        auto it = replies_.find(req.target);
        if (it == replies_.end()) {
            reply.status = 404;
            reply.body = "not found";
        } else {
            reply = it->second;
        }
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                      (reply.reason.empty() ? reason(reply.status) : reply.reason) + "\r\n";
    // Neither the blank line nor the set headers are sent here, so the client never sees the head
    // end. This takes precedence over `endless`.
    if (reply.endless_head) {
        if (!send_all(fd, out)) return;
        while (trickle(fd, "X-Filler: x\r\n", reply.trickle)) {
        }
        return;
    }
    for (const auto& [name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    if (!reply.endless) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!send_all(fd, out)) return;
    if (reply.endless) {
        // With a pause the filler goes out byte by byte, without one in blocks of 64 KiB.
        const std::string chunk = reply.trickle.count() > 0 ? std::string(1, 'x') : std::string(65536, 'x');
        while (!stop_ && send_all(fd, chunk))
            if (reply.trickle.count() > 0) std::this_thread::sleep_for(reply.trickle);
        return;
    }
    trickle(fd, reply.body, reply.trickle);
}

bool HttpTestServer::send_all(native_handle fd, std::string_view data) const {
    while (!data.empty()) {
        if (stop_) return false;
        if (!writable(fd, 20)) continue;
        const int n = send_some(fd, data.data(), data.size());
        if (n < 0 && would_block(last_socket_error())) continue;
        if (n <= 0) return false;
        // A send may take only part of the data; the rest goes round again.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool HttpTestServer::trickle(native_handle fd, const std::string& data, std::chrono::milliseconds pause) const {
    if (pause.count() == 0) return send_all(fd, data);
    // The pause follows each byte, so 10 bytes at 100 ms take about a second. A stop is noticed at
    // the next byte, after the current pause.
    for (char ch : data) {
        if (!send_all(fd, std::string_view(&ch, 1))) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace kestrelink::test
