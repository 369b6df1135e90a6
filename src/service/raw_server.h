#pragma once
// RAW/JetDirect print ports: a peer connects, writes the bytes of a job and closes; the service
// never answers. Each connection turns what it receives into jobs for `submit`: the whole
// connection, or, with a split pause set for the printer, each run of bytes that such a pause
// ends. A connection that stays silent for 300 s ends; the peer is released before its last job
// is handed over. A job that cannot be kept whole (its file cannot be written) ends the
// connection and is recorded as failed through `submit`; none of it is printed.
#include <string>

#include "common/config.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "print/job_pool.h"
#include "service/print_port.h"
#include "util/clock.h"
#include "util/own_folder.h"

namespace kestrelink {

class RawServer {
public:
    // Jobs take their memory from `pool`, and a job that finds none goes into a file in `data`,
    // the data folder the service holds, which outlives the server.
    RawServer(Config& cfg, const OwnFolder& data, SubmitFn submit, JobPool& pool = job_pool());

    // The accept loop of printer `name`'s port until `srv` is closed or `stop` is set; each
    // connection within `limits` runs on an unnamed thread of `threads`.
    void accept(const std::string& name, platform::Listener& srv, const Event& stop, ThreadGroup& threads,
                ConnectionLimits& limits);
    // One connection from `peer` (as _peer gives it) for printer `name`. What arrived before a
    // failure is still handed over; the failure then passes on.
    void connection(const std::string& name, platform::Socket conn, const std::string& peer);

private:
    Config& cfg_;
    const OwnFolder& data_;
    SubmitFn submit_;
    JobPool& pool_;
};

}  // namespace kestrelink
