#pragma once
// What the RAW and LPD print servers share: how a finished job reaches the service, and their
// accept loop, which turns away peers outside allow_from and serves every other connection on
// an unnamed thread of its own.
#include <functional>
#include <optional>
#include <string>

#include "common/config.h"
#include "net/accept_loop.h"
#include "net/connection_limits.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "print/job_data.h"
#include "util/clock.h"

namespace kestrelink {

// Hands one finished job to the service, which prints and records it: the printer's Windows
// name, the job's bytes, "RAW" or "LPD", the peer's address and the document name (none: the
// protocol and the peer make one). A failed print becomes a job record; nothing is thrown.
using SubmitFn = std::function<void(const std::string& printer, const JobData& data, const std::string& proto,
                                    const std::string& peer, const std::optional<std::string>& docname)>;

// One admitted connection and its peer's address (as _peer gives it).
using PrintConnection = std::function<void(platform::Socket conn, const std::string& peer)>;

// Accepts on `srv` until it is closed on purpose or `stop` is set. A refused peer gets the
// warning "<proto>: <peer> не в списке разрешённых — отказ"; a connection beyond `limits` (the
// service's bound for all its ports) is closed at once; a failed accept is logged as
// "<what>: соединение не принято: <error>" once per run of failures and retried.
void accept_print_connections(platform::Listener& srv, Config& cfg, const Event& stop, ThreadGroup& threads,
                              ConnectionLimits& limits, const std::string& what, const std::string& proto,
                              PrintConnection conn);

}  // namespace kestrelink
