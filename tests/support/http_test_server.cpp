#include "support/http_test_server.h"

#if defined(_WIN32)
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "util/text.h"

namespace kestrelink::test {

namespace {

using platform::native_handle;

// The few socket calls the server makes, over each system's own sockets: the program's socket
// seam listens on every address, where this server stands for one computer of its own.
// Connections are non-blocking, and every wait on them is a short poll between looks at the
// server's end: a blocking send may never notice a peer that has gone (under Wine it can miss
// the reset and wait for ever), and would hold the server's end with it.
#if defined(_WIN32)
void start_sockets() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
    });
}
native_handle open_stream() {
    start_sockets();
    return static_cast<native_handle>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}
void close_socket(native_handle s) {
    ::closesocket(static_cast<SOCKET>(s));
}
bool address_in_use() {
    return WSAGetLastError() == WSAEADDRINUSE;
}
// Windows binds a port that lingering connections still name without any option (its
// SO_REUSEADDR would let another socket take the port over).
void allow_lingering(native_handle) {}
bool ready(native_handle s, short events, int ms) {
    WSAPOLLFD p{static_cast<SOCKET>(s), events, 0};
    return ::WSAPoll(&p, 1, ms) > 0;
}
bool readable(native_handle s, int ms) {
    return ready(s, POLLRDNORM, ms);
}
bool writable(native_handle s, int ms) {
    return ready(s, POLLWRNORM, ms);
}
bool would_block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
int send_some(native_handle s, const char* data, size_t n) {
    return ::send(static_cast<SOCKET>(s), data, static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
}
int recv_some(native_handle s, char* buf, size_t n) {
    return ::recv(static_cast<SOCKET>(s), buf, static_cast<int>(n), 0);
}
native_handle accept_one(native_handle s) {
    const SOCKET c = ::accept(static_cast<SOCKET>(s), nullptr, nullptr);
    u_long non_blocking = 1;
    if (c != INVALID_SOCKET && ::ioctlsocket(c, FIONBIO, &non_blocking) != 0) {
        ::closesocket(c);
        return platform::NO_NATIVE_HANDLE;
    }
    return static_cast<native_handle>(c);
}
using address_size = int;
#else
native_handle open_stream() {
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
void close_socket(native_handle s) {
    ::close(s);
}
bool address_in_use() {
    return errno == EADDRINUSE;
}
// The connections of an earlier server on this address and port may linger (TIME_WAIT).
void allow_lingering(native_handle s) {
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}
bool ready(native_handle s, short events, int ms) {
    pollfd p{s, events, 0};
    return ::poll(&p, 1, ms) > 0;
}
bool readable(native_handle s, int ms) {
    return ready(s, POLLIN, ms);
}
bool writable(native_handle s, int ms) {
    return ready(s, POLLOUT, ms);
}
bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
int send_some(native_handle s, const char* data, size_t n) {
    return static_cast<int>(::send(s, data, std::min<size_t>(n, 1 << 20), MSG_NOSIGNAL));
}
int recv_some(native_handle s, char* buf, size_t n) {
    return static_cast<int>(::recv(s, buf, n, 0));
}
native_handle accept_one(native_handle s) {
    return ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}
using address_size = socklen_t;
#endif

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
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) throw std::runtime_error("address " + address);
    listener_ = open_stream();
    if (listener_ == platform::NO_NATIVE_HANDLE) throw std::runtime_error("socket");
    allow_lingering(listener_);
    address_size len = sizeof a;
    // A given port may be held for a moment by the local end of another test's connection to
    // this address (the kernel picks such ends from the same range): wait for it to go.
    int bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    for (int i = 0; bound != 0 && address_in_use() && port != 0 && i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (bound != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close_socket(listener_);
        throw std::runtime_error("bind " + address + ":" + std::to_string(port));
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : connections_)
        t.join();
    close_socket(listener_);
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

void HttpTestServer::set(const std::string& path, Reply reply) {
    std::lock_guard g(mu_);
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
        if (!readable(listener_, 20)) continue;
        const native_handle c = accept_one(listener_);
        if (c == platform::NO_NATIVE_HANDLE) continue;
        std::lock_guard g(mu_);
        connections_.emplace_back([this, c] {
            try {
                handle(c);
            } catch (...) {
            }
            close_socket(c);
        });
    }
}

void HttpTestServer::handle(native_handle fd) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (stop_) return;
        if (!readable(fd, 20)) continue;
        const int n = recv_some(fd, buf, sizeof buf);
        if (n < 0 && would_block()) continue;
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    Request req;
    size_t pos = head.find("\r\n");
    const std::string line = head.substr(0, pos);
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.find(' ', sp1 + 1);
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    while (true) {
        const size_t start = pos + 2;
        pos = head.find("\r\n", start);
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
    req.body = head.substr(head.find("\r\n\r\n") + 4);
    while (req.body.size() < want) {
        if (stop_) return;
        if (!readable(fd, 20)) continue;
        const int n = recv_some(fd, buf, sizeof buf);
        if (n < 0 && would_block()) continue;
        if (n <= 0) return;
        req.body.append(buf, static_cast<size_t>(n));
    }
    Reply reply;
    {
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
        if (n < 0 && would_block()) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool HttpTestServer::trickle(native_handle fd, const std::string& data, std::chrono::milliseconds pause) const {
    if (pause.count() == 0) return send_all(fd, data);
    for (char ch : data) {
        if (!send_all(fd, std::string_view(&ch, 1))) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace kestrelink::test
