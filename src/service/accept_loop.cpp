#include <chrono>
#include <memory>
#include <optional>
#include <system_error>

#include "common/allow_list.h"
#include "service/kestrelink.h"
#include "util/errors.h"
#include "util/log.h"

namespace kestrelink {

namespace {

constexpr std::chrono::milliseconds ACCEPT_RETRY{100};

}  // namespace

void Kestrelink::_accept_loop(platform::Listener& srv, const std::string& what, const std::string& proto,
                              const ConnectionBody& body) {
    // Aborted handshakes, a shortage of descriptors or of threads pass; ending the loop would
    // leave the port registered as open but deaf. One line per run of failures, not per failure.
    bool failing = false;
    auto pass = [&](const std::exception& e) {
        if (!failing) log_warning("{}: соединение не принято: {}", what, e.what());
        failing = true;
        stop.wait(ACCEPT_RETRY);
    };
    while (!stop.is_set()) {
        std::optional<platform::Accepted> got;
        try {
            got = srv.accept();
        } catch (const OsError& e) {
            pass(e);
            continue;
        }
        // Nothing accepted: the listener was closed on purpose (reconciliation or shutdown).
        if (!got) return;
        failing = false;
        const std::string peer = _peer(got->peer_ip);
        if (!allowed(peer, cfg)) {
            log_warning("{}: {} не в списке разрешённых — отказ", proto, peer);
            got->socket.close();  // unanswered, unread
            continue;
        }
        auto conn = std::make_shared<platform::Socket>(std::move(got->socket));
        try {
            threads.start("", [body, conn, peer] { body(std::move(*conn), peer); });
        } catch (const std::system_error& e) {
            pass(e);
        }
    }
}

}  // namespace kestrelink
