#include "net/accept_loop.h"

#include <exception>
#include <memory>

#include "platform/local_users.h"
#include "util/log.h"

namespace kestrelink {

namespace {

// After a failure the loop waits this long before it tries again, so a lasting failure cannot
// spin.
constexpr std::chrono::milliseconds RETRY_PAUSE{100};

// Who opened `conn`. The account is asked only on LOCAL_IPS, where the system can tell it: the
// client's end is a socket of this computer's.
Caller caller_of(const platform::Accepted& conn, const std::string& peer, bool ask_account) {
    Caller c = Caller::of(peer, {}, _peer(conn.local_ip));
    if (!ask_account || !c.local() || conn.local_ip.empty()) return c;
    const auto user =
        platform::local_users().loopback_user({conn.peer_ip, conn.peer_port}, {conn.local_ip, conn.local_port});
    if (!user) return c;
    c.account = user->account();
    c.admin = user->is_admin();
    return c;
}

}  // namespace

std::string _peer(const std::string& addr) {
    static constexpr std::string_view MAPPED = "::ffff:";
    if (addr.compare(0, MAPPED.size(), MAPPED) == 0) return addr.substr(MAPPED.size());
    return addr;
}

Acceptor::Acceptor(platform::Listener& listener, const Event& stop, const AcceptLoop& how)
    : listener_(listener), stop_(stop), how_(how) {}

bool Acceptor::done() const {
    return stop_.is_set() || listener_.closed();
}

std::chrono::nanoseconds Acceptor::poll_interval() const {
    return clock().scaled(how_.poll.value_or(std::chrono::seconds(1)));
}

void Acceptor::pass(const std::exception& e) {
    if (!failing_) log_warning("{}", how_.failure_line(e.what()));
    failing_ = true;
    stop_.wait(RETRY_PAUSE);
}

void Acceptor::failed(const std::exception& e) {
    pass(e);
}

std::optional<Admitted> Acceptor::next(bool at_once, std::optional<std::chrono::nanoseconds> at_most) {
    if (stop_.is_set()) return std::nullopt;
    std::optional<platform::Accepted> got;
    try {
        std::optional<std::chrono::nanoseconds> wait;
        if (at_once)
            wait = std::chrono::nanoseconds::zero();
        else if (how_.poll)
            wait = clock().scaled(*how_.poll);
        if (at_most && (!wait || *at_most < *wait)) wait = at_most;
        got = listener_.accept(wait);
    } catch (const std::exception& e) {
        pass(e);
        return std::nullopt;
    }
    // Nothing accepted: the wait ran out, or the listener was closed on purpose (reconciliation,
    // shutdown), which ends the loop.
    if (!got) return std::nullopt;
    failing_ = false;
    std::string peer = _peer(got->peer_ip);
    if (how_.admit && !how_.admit(peer)) {
        log_warning("{}: {} не в списке разрешённых — отказ", how_.refusal_label, peer);
        got->socket.close();
        return std::nullopt;
    }
    Caller caller = caller_of(*got, peer, how_.limits != nullptr);
    // The place travels with the connection and is given back once it is closed.
    auto slot = std::make_shared<ConnectionLimits::Slot>();
    if (how_.limits) {
        *slot = how_.limits->admit(caller);
        if (!*slot) {
            got->socket.close();
            return std::nullopt;
        }
    }
    auto conn = std::make_shared<platform::Accepted>(std::move(*got));
    const platform::native_handle socket = conn->socket.native();
    return Admitted{std::move(caller),
                    [serve = how_.serve, conn, slot] {
                        // Given back on every way out, before the thread counts as ended: the
                        // limits may go as soon as the thread group is idle.
                        ConnectionLimits::Slot held = std::move(*slot);
                        serve(std::move(*conn));
                    },
                    socket};
}

void accept_loop(platform::Listener& listener, const Event& stop, ThreadGroup& threads, const AcceptLoop& how) {
    Acceptor acceptor(listener, stop, how);
    while (!acceptor.done()) {
        std::optional<Admitted> got = acceptor.next();
        if (!got) continue;
        try {
            threads.start(how.thread_name, std::move(got->work));
        } catch (const std::exception& e) {
            acceptor.failed(e);
        }
    }
}

}  // namespace kestrelink
