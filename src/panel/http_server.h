#pragma once
// The panel's HTTP/1.0 server: one dual-stack listening socket, one request per connection, then
// close. Connections are served by a fixed pool of workers (net/worker_pool.h) rather than a
// thread each: the workers take turns at the accept loop, each takes every pending connection
// off the listen queue, so its queue of 5 does not overflow under a burst, and no thread is
// made per request. Malformed heads are answered here; everything else goes to the handler,
// which frames its own reply through HttpExchange.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/connection_limits.h"
#include "net/worker_pool.h"
#include "panel/http_request.h"
#include "platform/sockets.h"
#include "util/clock.h"

namespace kestrelink {

// The standard reason phrase of a status code ("" for a code without one).
std::string_view http_reason(int code);

// The two ends of the connection a request came on, as its socket reports them: an IPv4 peer
// on the dual-stack socket reads "::ffff:127.0.0.1".
struct ConnectionEnds {
    std::string peer_ip{};
    uint16_t peer_port = 0;
    std::string local_ip{};  // this computer's end; empty when the system could not tell it
    uint16_t local_port = 0;
};

// One request and its reply, as a handler sees them. Replies are written the way the panel
// frames them: send_response, then send_header for each header in the order wanted, then
// end_headers, then write for the body (in as many pieces as the handler likes). Nothing reaches
// the peer before end_headers.
class HttpExchange {
public:
    // `body` is the reader that read the head (it holds the bytes already received after it).
    HttpExchange(IncomingRequest request, ConnectionEnds ends, RequestReader& body, SendFn send);

    const IncomingRequest& request() const { return request_; }
    // The peer's address as the dual-stack socket reports it ("::ffff:127.0.0.1" for IPv4).
    const std::string& peer_ip() const { return ends_.peer_ip; }
    const ConnectionEnds& ends() const { return ends_; }

    // The next body bytes: waits until `n` came or the peer ended its side, returns what came.
    // Reading stops at `n`; nothing beyond it is taken from the connection. Throws TimeoutError
    // once the request's deadline has passed (DualStackServer::REQUEST_TIMEOUT).
    std::string read_body(size_t n);

    // Status line with the standard phrase, then the Server and Date headers.
    void send_response(int code);
    // Throws std::invalid_argument for a name that is no token or a value with a line break or
    // another control byte, so no header can be split into two.
    void send_header(std::string_view name, std::string_view value);
    void end_headers();
    // Body bytes, sent at once. Only after end_headers.
    void write(std::string_view bytes);

    bool headers_sent() const { return headers_sent_; }
    // A read or write on the connection failed (peer gone, time-out): the handler's error that
    // follows is the connection's, not the handler's.
    bool connection_failed() const { return connection_failed_; }

private:
    void transmit(std::string_view bytes);

    IncomingRequest request_;
    ConnectionEnds ends_;
    RequestReader& body_;
    SendFn send_;
    std::string head_;
    bool status_started_ = false;
    bool headers_sent_ = false;
    bool connection_failed_ = false;
};

// Called once per request on a worker of the server. An exception that escapes closes the
// connection without a reply (reported on standard error only) and the server goes on.
using HttpHandler = std::function<void(HttpExchange&)>;

class DualStackServer {
public:
    // Nominal limits (scaled by the clock). A peer must send its first bytes within
    // REQUEST_TIMEOUT of being accepted (it holds no worker meanwhile), then its whole request,
    // head and body, within REQUEST_TIMEOUT of being taken up by a worker, and must not stall a
    // send longer than IO_TIMEOUT, so a silent, stalled or trickling peer frees its thread. A
    // request cut by the deadline is closed without a reply.
    static constexpr std::chrono::seconds REQUEST_TIMEOUT{30};
    static constexpr std::chrono::seconds IO_TIMEOUT{30};

    // Binds "::" (IPv4 and IPv6, exclusive use of the port, port 0 takes a free one) and listens,
    // all here, and starts the workers. Connections beyond `limits` (the service's bound, shared
    // with its print ports; none: unbounded) are closed at once; the limits must outlive the
    // server. Throws OsError.
    DualStackServer(uint16_t port, HttpHandler handler, ConnectionLimits* limits = nullptr,
                    WorkerPool::Sizes workers = WorkerPool::for_this_machine());
    // Ends the loop, closes the socket and waits until every worker is done; connections still
    // queued are closed unanswered.
    ~DualStackServer();
    DualStackServer(const DualStackServer&) = delete;
    DualStackServer& operator=(const DualStackServer&) = delete;

    uint16_t port() const { return listener_->port(); }

    // The accept loop, run by the workers in turn while this waits: each waits at most
    // `poll_interval` (nominal) at a time for a connection and takes every pending one at each
    // wake-up. Failures of accept itself are logged once and retried after a short pause.
    // Returns when shutdown() was called or the socket was closed (within one poll interval),
    // while the workers finish the connections they serve.
    void serve_forever(std::chrono::nanoseconds poll_interval = std::chrono::seconds(1));
    // Asks the loop to end; it notices within one poll interval. Returns at once.
    void shutdown() noexcept;
    // Closes the listening socket; a waiting accept returns at once and the loop ends.
    void server_close() noexcept;

private:
    void server_bind(uint16_t port);
    void serve_connection(platform::Accepted& conn) noexcept;

    HttpHandler handler_;
    ConnectionLimits* limits_;
    std::unique_ptr<platform::Listener> listener_;
    Event stop_;
    std::mutex mu_;
    std::condition_variable loop_done_;
    bool serving_ = false;
    // Last, so it goes first: its workers use everything above.
    std::unique_ptr<WorkerPool> workers_;
};

}  // namespace kestrelink
