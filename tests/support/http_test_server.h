#pragma once
// A small HTTP/1.1 server on a loopback address (127.0.0.1 and a free port unless given) for
// tests of outgoing requests: fixed replies per path (status, reason, headers, body), and the misbehaviours a hostile
// feed shows (a trickle, an endless body). Servers on 127.0.0.2, 127.0.0.3 ... stand for other computers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/native_handle.h"
#include "support/raw_socket.h"

namespace kestrelink::test {

class HttpTestServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers{};
        // As many bytes after the head as Content-Length names (none without it).
        std::string body{};
        // The value of a header (name compared without case), "" when absent.
        std::string header(const std::string& name) const;
    };

    struct Reply {
        int status = 200;
        std::string body;
        // Sent after the status line in this order, before Content-Length and Connection.
        std::vector<std::pair<std::string, std::string>> headers = {};
        // The status line's reason phrase; "" gives the usual one of the status.
        std::string reason = "";
        // The body is sent one byte at a time with this pause in between.
        std::chrono::milliseconds trickle{0};
        // Bytes without end (and without a length) until the client goes or the server stops.
        bool endless = false;
        // Header lines without end after the status line, sent as `trickle` says.
        bool endless_head = false;
    };

    // Throws std::runtime_error when the address and port cannot be bound.
    explicit HttpTestServer(const std::string& address = "127.0.0.1", uint16_t port = 0);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "") const;

    // A path without a reply answers 404.
    void set(const std::string& path, Reply reply);
    void remove(const std::string& path);
    std::vector<Request> requests() const;
    size_t count(const std::string& path) const;

private:
    void serve();
    void handle(platform::native_handle c);
    // Sends every byte of `data`; false once the client has gone or the server stops.
    bool send_all(platform::native_handle c, std::string_view data) const;
    // Sends `data` at once, or one byte at a time with `pause` after each; false once the
    // client has gone or the server stops.
    bool trickle(platform::native_handle c, const std::string& data, std::chrono::milliseconds pause) const;

    RawSocket listener_;
    std::string address_;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::map<std::string, Reply> replies_;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace kestrelink::test
