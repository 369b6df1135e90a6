#pragma once
// The one accept loop of every listening port of the service: the RAW and LPD print ports and
// the panel. It takes connections until its listener is closed on purpose or its stop event is
// set, and gives each admitted one a thread of its own or a worker's queue. A failed accept (no
// free descriptors, for one) or a thread that cannot be started ends nothing: it is logged once
// per run of failures and tried again after a short pause, so a port is never left registered
// as open while nobody accepts on it.
//
// The accept thread does nothing slow: it takes every pending connection before it waits again,
// so a burst leaves the listen queue as fast as it arrives, and the connection's own work (its
// reading, the printing) runs elsewhere. With `limits`, a connection beyond the service's bound
// is closed at once (see net/connection_limits.h).
//
// Use:
//     AcceptLoop how;
//     how.failure_line = [](const std::string& error) { return "LPD: соединение не принято: " + error; };
//     how.admit = [&cfg](const std::string& peer) { return allowed(peer, cfg); };
//     how.refusal_label = "LPD";
//     how.limits = &service_limits;  // optional
//     how.serve = [](platform::Accepted conn) { /* one connection */ };
//     accept_loop(listener, stop, threads, how);  // returns once the listener is closed or stop is set
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/connection_limits.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "util/clock.h"

namespace kestrelink {

// The peer address text without a leading "::ffff:", as logs, job records and the allow-list
// see an IPv4 peer of a dual-stack socket.
std::string _peer(const std::string& addr);

struct AcceptLoop {
    // The warning logged when accepting fails, made from the failure's text; once per run of
    // failures, not once per retry.
    std::function<std::string(const std::string& error)> failure_line;
    // Which peers (as _peer gives them) are served. A refused one is closed unread and
    // unanswered after the warning "<refusal_label>: <peer> не в списке разрешённых — отказ".
    // Empty: every peer is served.
    std::function<bool(const std::string& peer)> admit;
    std::string refusal_label;
    // How long one wait for a connection lasts (nominal) before the stop event is looked at
    // again. None: the wait ends only with a connection or the listener's close, so a set stop
    // event is noticed after the next connection.
    std::optional<std::chrono::nanoseconds> poll;
    // The bound on the connections the service holds; none: unbounded. An admitted connection
    // holds its place until `serve` has returned and the connection is closed.
    ConnectionLimits* limits = nullptr;
    // The name of each connection's thread ("": unnamed) and what runs on it.
    std::string thread_name;
    std::function<void(platform::Accepted conn)> serve;
    // Where a connection is served: none, a new thread of the loop's thread group; set, it is
    // handed `serve` for the connection (with the peer as _peer gives it) and must return at
    // once, as a worker pool's queue does.
    std::function<void(const std::string& peer, std::function<void()> work)> run_on;
};

// Runs the loop on the calling thread; the connection threads run in `threads`, which must
// outlive them. Returns when `listener` was closed or `stop` is set. Throws nothing of its own.
void accept_loop(platform::Listener& listener, const Event& stop, ThreadGroup& threads, const AcceptLoop& how);

}  // namespace kestrelink
