#pragma once
// The one accept loop of every listening port of the service: the RAW and LPD print ports and
// the panel. It takes connections until its listener is closed on purpose or its stop event is
// set. A failed accept (no free descriptors, for one) or a thread that cannot be started ends
// nothing: it is logged once per run of failures and tried again after a short pause, so a port
// is never left registered as open while nobody accepts on it.
//
// The loop does nothing slow between two accepts: a pending connection is taken without a wait,
// so a burst leaves the listen queue as fast as it arrives, and a connection's own work (its
// reading, the printing) runs elsewhere. With `limits`, a connection beyond the service's bound
// is closed at once (see net/connection_limits.h).
//
// The print ports give each connection a thread of its own (accept_loop). The panel's workers
// take turns at the one Acceptor of its port and serve what they accept (net/worker_pool.h).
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

// The listen queue of every port of the service, print ports and panel alike. A burst of some
// hundred jobs (a till's queue, a batch of labels) or of panel requests is taken whole: a queue
// of 16 made the system drop connections whose senders had already written their data, and one
// of 5 made every panel client past the first few of a burst wait a second for the system's
// retry of its handshake.
constexpr int LISTEN_BACKLOG = 1024;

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
    // holds its place until `serve` has returned and the connection is closed. With it, the
    // local account behind each connection from LOCAL_IPS is asked (platform/local_users.h), so
    // each local user is bounded on its own.
    ConnectionLimits* limits = nullptr;
    // The name of each connection's thread ("": unnamed) and what runs on it.
    std::string thread_name;
    std::function<void(platform::Accepted conn)> serve;
};

// One admitted connection, ready to be served: `work` runs `serve` on it and gives its place
// back. Dropped unrun, it closes the connection and gives the place back all the same.
struct Admitted {
    Caller caller;
    std::function<void()> work;
    platform::native_handle socket = platform::NO_NATIVE_HANDLE;  // the connection's, owned by `work`
};

// The steps of the loop, for callers that run them on threads of their own choosing. Not for
// several threads at once: one waits at a time.
class Acceptor {
public:
    // `listener`, `stop` and `how` must outlive the acceptor.
    Acceptor(platform::Listener& listener, const Event& stop, const AcceptLoop& how);

    // The next admitted connection. Waits at most `how.poll` (nominal), none: without limit,
    // and never longer than `at_most` (real time) when given; with `at_once`, takes only a
    // connection that is pending already. Nothing when the wait ran out, a connection was
    // refused, accepting failed (logged, after the pause) or the loop is done. Throws nothing of
    // its own.
    std::optional<Admitted> next(bool at_once = false, std::optional<std::chrono::nanoseconds> at_most = {});
    // Serving an admitted connection could not be started: logged as a failure of the loop,
    // then the pause.
    void failed(const std::exception& e);
    // The listener was closed or the stop event is set. Safe from any thread.
    bool done() const;
    // How often a caller that waits for done() looks again: the poll interval, scaled by the
    // clock (1 s nominal without one).
    std::chrono::nanoseconds poll_interval() const;

private:
    void pass(const std::exception& e);

    platform::Listener& listener_;
    const Event& stop_;
    const AcceptLoop& how_;
    bool failing_ = false;
};

// Runs the loop on the calling thread, each admitted connection on a thread of its own in
// `threads`, which must outlive them. Returns when `listener` was closed or `stop` is set.
// Throws nothing of its own.
void accept_loop(platform::Listener& listener, const Event& stop, ThreadGroup& threads, const AcceptLoop& how);

}  // namespace kestrelink
