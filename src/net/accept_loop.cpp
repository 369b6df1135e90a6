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
        if (how.admit) {
            const std::string peer = _peer(got->peer_ip);
            if (!how.admit(peer)) {
                log_warning("{}: {} не в списке разрешённых — отказ", how.refusal_label, peer);
                got->socket.close();
                continue;
            }
        }
        auto conn = std::make_shared<platform::Accepted>(std::move(*got));
        try {
            threads.start(how.thread_name, [serve = how.serve, conn] { serve(std::move(*conn)); });
        } catch (const std::exception& e) {
            pass(e);
        }
    }
}

}  // namespace kestrelink
