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

void accept_loop(platform::Listener& listener, const Event& stop, ThreadGroup& threads, const AcceptLoop& how) {
    bool failing = false;
    auto pass = [&](const std::exception& e) {
        if (!failing) log_warning("{}", how.failure_line(e.what()));
        failing = true;
        stop.wait(RETRY_PAUSE);
    };
    while (!stop.is_set()) {
        std::optional<platform::Accepted> got;
        try {
            std::optional<std::chrono::nanoseconds> wait;
            if (how.poll) wait = clock().scaled(*how.poll);
            got = listener.accept(wait);
        } catch (const std::exception& e) {
            pass(e);
            continue;
        }
        if (!got) {
            // Nothing accepted: the wait ran out, or the listener was closed on purpose
            // (reconciliation, shutdown), which ends the loop.
            if (listener.closed()) return;
            continue;
        }
        failing = false;
        const std::string peer = _peer(got->peer_ip);
        if (how.admit && !how.admit(peer)) {
            log_warning("{}: {} не в списке разрешённых — отказ", how.refusal_label, peer);
            got->socket.close();
            continue;
        }
        // The place travels with the connection and is given back once it is closed.
        auto slot = std::make_shared<ConnectionLimits::Slot>();
        if (how.limits) {
            *slot = how.limits->admit(peer);
            if (!*slot) {
                got->socket.close();
                continue;
            }
        }
        auto conn = std::make_shared<platform::Accepted>(std::move(*got));
        auto work = [serve = how.serve, conn, slot] {
            // Given back on every way out, before the thread counts as ended: the limits may go
            // as soon as the thread group is idle.
            ConnectionLimits::Slot held = std::move(*slot);
            serve(std::move(*conn));
        };
        try {
            if (how.run_on)
                how.run_on(peer, std::move(work));
            else
                threads.start(how.thread_name, std::move(work));
        } catch (const std::exception& e) {
            pass(e);
        }
    }
}

}  // namespace kestrelink
