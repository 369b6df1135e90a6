#include "net/accept_loop.h"

#include <exception>
#include <memory>

#include "util/log.h"

namespace kestrelink {

namespace {

// After a failure the loop waits this long before it tries again, so a lasting failure cannot
// spin.
constexpr std::chrono::milliseconds RETRY_PAUSE{100};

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

std::optional<Admitted> Acceptor::next(bool at_once) {
    if (stop_.is_set()) return std::nullopt;
    std::optional<platform::Accepted> got;
    try {
        std::optional<std::chrono::nanoseconds> wait;
        if (at_once)
            wait = std::chrono::nanoseconds::zero();
        else if (how_.poll)
            wait = clock().scaled(*how_.poll);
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
    // The place travels with the connection and is given back once it is closed.
    auto slot = std::make_shared<ConnectionLimits::Slot>();
    if (how_.limits) {
        *slot = how_.limits->admit(peer);
        if (!*slot) {
            got->socket.close();
            return std::nullopt;
        }
    }
    auto conn = std::make_shared<platform::Accepted>(std::move(*got));
    return Admitted{std::move(peer), [serve = how_.serve, conn, slot] {
                        // Given back on every way out, before the thread counts as ended: the
                        // limits may go as soon as the thread group is idle.
                        ConnectionLimits::Slot held = std::move(*slot);
                        serve(std::move(*conn));
                    }};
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
