/*
 * Adapts the shared accept loop to the print ports by filling in its hooks, then runs it within
 * the call.
 */
#include "service/print_port.h"

#include <utility>

#include "common/allow_list.h"

namespace kestrelink {

void accept_print_connections(platform::Listener& srv, Config& cfg, const Event& stop, ThreadGroup& threads,
                              ConnectionLimits& limits, const std::string& what, const std::string& proto,
                              PrintConnection conn) {
    AcceptLoop how;
    // Holds `what` by reference, so `how` must not outlive the caller's string.
    how.failure_line = [&what](const std::string& error) { return what + ": соединение не принято: " + error; };
    how.admit = [&cfg](const std::string& peer) { return allowed(peer, cfg); };
    how.refusal_label = proto;
    how.limits = &limits;
    // Connections share this one handler across their threads, so `conn` must tolerate overlapping
    // calls.
    how.serve = [conn = std::move(conn)](platform::Accepted accepted) {
        conn(std::move(accepted.socket), _peer(accepted.peer_ip));
    };
    accept_loop(srv, stop, threads, how);
}

}  // namespace kestrelink
