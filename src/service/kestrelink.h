#pragma once
// The service object: what the print service shares between its threads, behind the operations
// the service host, the panel and the discovery responder call. One lives for the whole service
// process. It owns its parts and wires them together:
//   JobJournal      (job_journal.*)      the recent jobs and jobs.jsonl
//   PrintListeners  (print_listeners.*)  the open RAW and LPD listeners, the reconcile lock
//   RawServer       (raw_server.*)       RAW/JetDirect connections
//   LpdServer       (lpd_server.*)       LPD connections
// and its own operations are spread over files by concern:
//   kestrelink.cpp       construction, recording and printing a job, display_name, updates
//   reconcile.cpp        printer refresh, listener reconciliation, watcher
//   printer_changes.cpp  printer and service settings changes, test page
//   status.cpp           status snapshot, shared printers, discovery answer
//
// Locks of the service process, and their order. A thread that holds a lock may take only the
// locks listed below it, never one above; the leaves at the end take nothing but the log's lock.
//
//   PrintListeners::reconcile_lock_  one reconciliation at a time. It asks wanted_listeners(),
//                                    which takes Config::lock, so whoever changes the printers or
//                                    the switches releases Config::lock before it reconciles.
//   Folders::lock_                   a folder's records and the commands run for them; their
//                                    FolderStore takes Config::lock under it to read or change the
//                                    records, never the other way round.
//   Config::lock                     re-entrant: every change of the configuration, every walk of
//                                    its maps, every save, and the readers of config_read.h. The
//                                    print servers' readers take it per lookup, holding nothing.
//   DriverPackages::driver_lock      the cache of driver packages; held across the PowerShell
//                                    query and the packing of one driver.
//   JobJournal::file_lock_           jobs.jsonl and the order of its records, then
//   JobJournal::lock_                the recent jobs in memory.
//   Updater::lock_                   one check of the feed at a time;
//   Updater::download_lock_          one writer of the downloaded installer at a time;
//   Updater::state_mu_               the updater's state, never held across network or disk.
//
// Leaves, held for a few lines each: ConnectionLimits (connections per port and peer),
// AdapterCache (asks the system for the adapters under it), JobPool (the blocks of received
// jobs), ThreadGroup (the count of running threads), RecentFailures (wrong passwords of the
// panel, wrong access codes of the folders), FolderStates, the panel's WorkerPool (its queue, and
// the turn at the acceptor), DualStackServer's serving flag, a Listener's count of accepts in
// progress, the Linux spool folder, the clock, the local-time conversion and the seams' registry.
// The log's lock (re-entrant) comes last of all: a holder of any lock may log.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/spooler_entry.h"
#include "folders/folders.h"
#include "net/adapter_cache.h"
#include "net/adapters.h"
#include "net/connection_limits.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "print/job_data.h"
#include "print/printer_scan.h"
#include "service/driver_package.h"
#include "service/job_journal.h"
#include "service/lpd_server.h"
#include "service/print_listeners.h"
#include "service/raw_server.h"
#include "update/updater.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/time_text.h"

namespace kestrelink {

namespace test {
class KestrelinkProbe;
}

class Kestrelink {
public:
    // `data`: the data folder the service holds for its run (a handle of its own on it is kept);
    // the journal, the jobs' files, the driver packages and the log the panel shows are reached
    // through it alone. `update_key`: the release key the updater checks manifests against (tests
    // sign their own feeds).
    Kestrelink(Config& cfg, const OwnFolder& data, std::string update_key = PUBLIC_KEY);
    // Only tests destroy the object: it sets stop, closes the listeners and waits for its
    // threads (connections must have ended by then).
    ~Kestrelink();
    Kestrelink(const Kestrelink&) = delete;
    Kestrelink& operator=(const Kestrelink&) = delete;

    // The collaborators the panel and the service host call by name; each guards its own state.
    Config& cfg;
    const OwnFolder data;
    Updater updater;
    Folders folders;

    // --- attributes, read only ---
    const std::string& host_id() const { return host_id_; }
    WallTime started() const { return started_; }
    // The one stop signal of the service: set once, it ends every loop.
    Event& stop() { return stop_; }
    // The printers of the last enumeration; the list is replaced whole, never edited in place.
    std::shared_ptr<const std::vector<SpoolerEntry>> printers() const;
    // The same enumeration with each printer's kind.
    std::shared_ptr<const PrinterScan> printer_scan() const { return printers_.load(); }
    // Which listeners are open now.
    PrintListeners::Snapshot listeners() const { return listeners_.snapshot(); }
    // The bound on the connections of every port of the service: the print ports and the panel.
    ConnectionLimits& connection_limits() { return connection_limits_; }
    // This computer's adapters, read again at most every few seconds (net/adapter_cache.h).
    std::shared_ptr<const std::vector<AdapterEntry>> adapter_list() { return adapters_.adapters(); }
    // The IPv4 addresses of adapter_list(), ordinary networks before VPN ones; "127.0.0.1"
    // when none.
    std::vector<std::string> local_ips();

    // --- job list and journal ---
    void _load_jobs();
    void add_job(const std::string& printer, const std::string& proto, const std::string& peer, uintmax_t size, bool ok,
                 const std::string& info);
    std::string display_name(const std::string& name) const;
    void submit(const std::string& printer, const JobData& data, const std::string& proto, const std::string& peer,
                const std::optional<std::string>& docname = std::nullopt);
    std::vector<JobRecord> jobs_copy(size_t n) const;  // the n newest, newest first

    // --- status ---
    Json shared_printers();
    std::optional<Json> discovery_info(const std::string& peer);
    Json status();

    // --- driver packages ---
    DriverPackage driver_package(const std::string& driver);

    // --- updates ---
    void update_loop();
    [[noreturn]] void shutdown();
    // Runs the updater's install on a thread of the service and returns at once; a successful
    // install ends the process through shutdown.
    void install_update();

    // --- printers and listeners ---
    void refresh_printers();
    std::set<std::string> present() const;
    void reconcile();
    void watcher();

    // --- print servers ---
    std::optional<std::string> _lpd_printer(const std::string& queue);

    // --- settings changes ---
    void update_printer(const std::string& name, const Json& ch);
    void update_settings(const Json& ch);
    bool test_page(const std::string& name);

private:
    friend class test::KestrelinkProbe;

    // What reconciliation should make open: read under the reconcile lock.
    PrintListeners::Wanted wanted_listeners();
    // How the print servers hand a finished job to submit.
    SubmitFn submitter();

    JobJournal journal_;
    std::atomic<std::shared_ptr<const PrinterScan>> printers_;
    AdapterCache adapters_;
    ConnectionLimits connection_limits_;
    WallTime started_;
    Event stop_;
    std::string host_id_;
    DriverPackages drivers_;
    RawServer raw_;
    LpdServer lpd_;
    // Every thread the object starts (accept loops, connections, installs) runs in this group.
    ThreadGroup threads_;
    PrintListeners listeners_;
};

// The name a printer is shown by, given its entry of the printers map as stored: the entry's
// title, trimmed, when it is a text that is not blank; else the Windows name.
std::string display_name_in(const Json& entry, const std::string& name);

// This computer's IPv4 addresses, ordinary networks before VPN ones; "127.0.0.1" when none.
// Read afresh; the service's own readers take local_ips().
std::vector<std::string> local_ipv4s();
// The same from a list adapters() gave.
std::vector<std::string> local_ipv4s(const std::vector<AdapterEntry>& list);

}  // namespace kestrelink
