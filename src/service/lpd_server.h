#pragma once
// LPD print server (RFC 1179, the subset a print server needs): queue state and receiving jobs.
// Every data file of an exchange becomes a job for `submit`, handed over only once the whole
// exchange has ended well, so a cut or a silent peer never prints part of a job. The exchange
// reads and answers through functions, so tests and the fuzz target drive it with plain bytes.
//
// Use:
//     LpdServer lpd(cfg, present, submit);
//     lpd.accept(listener, stop, threads, limits);    // the LPD port, until the listener closes
//     lpd.exchange(read, send, "10.0.0.7");           // one exchange without a socket
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/config.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "print/job_pool.h"
#include "service/print_port.h"
#include "util/buffered_reader.h"
#include "util/clock.h"
#include "util/own_folder.h"

namespace kestrelink {

// 64 KiB: the longest control file taken. It names the job and its files in short lines, a few
// per data file; a longer one is refused (0x01, nothing of the connection printed, one log line).
inline constexpr size_t CONTROL_FILE_LIMIT = size_t{64} << 10;
// The most data files one exchange may bring (RFC 1179 names 52 per job); past them the job is
// refused like an over-long control file, so a peer cannot make the connection keep ever more
// files waiting.
inline constexpr size_t MAX_DATA_FILES = 1000;

class LpdServer {
public:
    // The Windows names of the printers of the latest enumeration.
    using PresentFn = std::function<std::set<std::string>()>;

    // Data files take their memory from `pool`.
    LpdServer(Config& cfg, const OwnFolder& data, PresentFn present, SubmitFn submit, JobPool& pool = job_pool());

    // The accept loop of the LPD port until `srv` is closed or `stop` is set; each connection
    // within `limits` runs on an unnamed thread of `threads`.
    void accept(platform::Listener& srv, const Event& stop, ThreadGroup& threads, ConnectionLimits& limits);
    // One connection from `peer` (as _peer gives it): the exchange with a limit of 120 s on every
    // receive and send, then the socket is closed.
    void connection(platform::Socket conn, const std::string& peer);
    // One exchange. It ends with the peer's end of the stream or the first failure, which is
    // logged as "LPD от <peer>: <error>" (not thrown) and leaves every data file of the exchange
    // unprinted.
    void exchange(const ReadFn& read, const SendFn& send, const std::string& peer);

    // The printer a queue name selects: the first enabled, present printer in the printers
    // map's order whose queue, Windows name or title equals the name (trimmed, without regard to
    // case). None when no printer matches.
    std::optional<std::string> _lpd_printer(const std::string& queue) const;

private:
    void run(const ReadFn& read, const SendFn& send, const std::string& peer);

    Config& cfg_;
    const OwnFolder& data_;  // the data folder the service holds: the jobs' files
    PresentFn present_;
    SubmitFn submit_;
    JobPool& pool_;
};

}  // namespace kestrelink
