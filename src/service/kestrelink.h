#pragma once
// The service object: everything the print service shares between its threads. One lives for
// the whole service process; its methods are spread over files by concern:
//   kestrelink.cpp  construction, job list and journal, submit, display_name, updates
//   reconcile.cpp   printer refresh, listener reconciliation, watcher
//   raw_server.cpp  RAW/JetDirect connections
//   lpd_server.cpp  LPD connections
//   printer_changes.cpp  printer and service settings changes, test page
//   status.cpp      status snapshot, shared printers, discovery answer
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "folders/folders.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "print/job_data.h"
#include "print/spooler_entry.h"
#include "service/driver_package.h"
#include "update/updater.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/time_text.h"

namespace kestrelink {

inline constexpr size_t JOBS_KEPT = 300;
inline constexpr uintmax_t JOURNAL_LIMIT = 5'000'000;

class Kestrelink {
public:
    // `update_key`: the release key the updater checks manifests against (tests sign their own
    // feeds).
    explicit Kestrelink(Config& cfg, std::string update_key = PUBLIC_KEY);
    // Only tests destroy the object: it sets stop, closes the listeners and waits for its
    // threads (connections must have ended by then).
    ~Kestrelink();
    Kestrelink(const Kestrelink&) = delete;
    Kestrelink& operator=(const Kestrelink&) = delete;

    // --- attributes, in the order the constructor sets them ---
    Config& cfg;
    std::deque<Json> jobs;         // JobRecord maps, newest first, at most JOBS_KEPT
    mutable std::mutex jobs_lock;  // guards jobs and the journal file
    // Windows printer name -> (RAW port, listener); changed only by reconcile.
    std::map<std::string, std::pair<int, std::shared_ptr<platform::Listener>>> raw_listeners;
    std::shared_ptr<platform::Listener> lpd_sock;
    int lpd_port_open = 0;  // the port lpd_sock listens on
    // The last enumeration; replaced whole, never edited in place.
    std::atomic<std::shared_ptr<const std::vector<SpoolerEntry>>> printers;
    WallTime started;
    Event stop;
    std::mutex reconcile_lock;
    std::string host_id;
    Updater updater;
    DriverPackages drivers;  // the driver-package cache and its lock
    Folders folders;

    // --- job list and journal ---
    void _load_jobs();
    void add_job(const std::string& printer, const std::string& proto, const std::string& peer, uintmax_t size, bool ok,
                 const std::string& info);
    std::string display_name(const std::string& name) const;
    void submit(const std::string& printer, const JobData& data, const std::string& proto, const std::string& peer,
                const std::optional<std::string>& docname = std::nullopt);
    std::vector<Json> jobs_copy(size_t n) const;  // the n newest, newest first, under jobs_lock

    // --- status ---
    Json shared_printers();
    std::optional<Json> discovery_info(const std::string& peer);
    Json status();

    // --- driver packages ---
    std::pair<std::string, std::string> driver_package(const std::string& driver);

    // --- updates ---
    void update_loop();
    [[noreturn]] void shutdown();

    // --- printers and listeners ---
    void refresh_printers();
    std::set<std::string> present() const;
    void reconcile();
    void watcher();

    // --- print servers ---
    using ConnectionBody = std::function<void(platform::Socket conn, const std::string& peer)>;
    // Accepts on `srv` until it is closed on purpose or stop is set; refused peers get the
    // warning "<proto>: <peer> не в списке разрешённых — отказ"; each admitted connection runs
    // `body` on a thread of `threads`. Accept failures are logged once per run, then retried.
    void _accept_loop(platform::Listener& srv, const std::string& what, const std::string& proto,
                      const ConnectionBody& body);
    void _raw_accept(const std::string& name, std::shared_ptr<platform::Listener> srv);
    void _raw_conn(const std::string& name, platform::Socket conn, const std::string& peer);
    std::optional<std::string> _lpd_printer(const std::string& queue);
    void _lpd_accept(std::shared_ptr<platform::Listener> srv);
    void _lpd_conn(platform::Socket conn, const std::string& peer);

    // --- settings changes ---
    void update_printer(const std::string& name, const Json& ch);
    void update_settings(const Json& ch);
    bool test_page(const std::string& name);

    // Every thread the object starts (accept loops, connections, timers) runs in this group.
    ThreadGroup threads;
};

// The peer address text without a leading "::ffff:".
std::string _peer(const std::string& addr);

// A listening socket for a RAW or LPD port: dual-stack "::", exclusive, backlog 16.
std::shared_ptr<platform::Listener> _listen(int port);

// This computer's IPv4 addresses, ordinary networks before VPN ones; "127.0.0.1" when none.
std::vector<std::string> local_ipv4s();

}  // namespace kestrelink
