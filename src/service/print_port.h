#pragma once
// What the RAW and LPD print ports share: their accept loop, which turns away peers outside
// allow_from and serves every other connection on an unnamed thread of its own.
#include <functional>
#include <string>

#include "common/config.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "util/clock.h"

namespace kestrelink {

// One admitted connection and its peer's address (as _peer gives it).
using PrintConnection = std::function<void(platform::Socket conn, const std::string& peer)>;

// Accepts on `srv` until it is closed on purpose or `stop` is set. A refused peer gets the
// warning "<proto>: <peer> не в списке разрешённых — отказ"; a failed accept is logged as
// "<what>: соединение не принято: <error>" once per run of failures and retried.
void accept_print_connections(platform::Listener& srv, Config& cfg, const Event& stop, ThreadGroup& threads,
                              const std::string& what, const std::string& proto, PrintConnection conn);

}  // namespace kestrelink
