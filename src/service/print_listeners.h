#pragma once
// The print service's open listening sockets: one RAW listener per shared printer and the LPD
// listener, changed only by reconciliation, one reconciliation at a time. Readers (the status,
// the panel page) take one consistent snapshot instead of walking the sockets themselves.
//
// Use:
//     PrintListeners listeners(start_raw, start_lpd);    // each starts the accept loop of a new listener
//     listeners.reconcile([&] { return wanted(); });     // opens and closes to match
//     PrintListeners::Snapshot now = listeners.snapshot();
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sockets.h"
#include "util/json.h"

namespace kestrelink {

// A port setting as a whole number of any size; one far out of range stays out of range instead of
// wrapping, so the log names the port as configured. Throws ValidationError for no number.
int port_of(const Json& setting);

// A listening socket for a RAW or LPD port: dual-stack "::", exclusive, LISTEN_BACKLOG. Throws
// OsError, also for a port outside 0…65535.
std::shared_ptr<platform::Listener> _listen(int port);

class PrintListeners {
public:
    // What should be open, as the configuration and the printer list say.
    struct Wanted {
        std::vector<std::pair<std::string, int>> raw;  // Windows printer name and RAW port, in the printers map's order
        bool lpd = false;                              // lpd_enabled
        Json lpd_port;                                 // as configured; read only when the LPD listener opens
    };
    // What is open.
    struct Snapshot {
        std::map<std::string, int> raw;  // Windows printer name -> RAW port of every open RAW listener
        bool lpd = false;                // the LPD listener is open
        int lpd_port = 0;                // and listens on this port (0 while closed)
    };
    // Each starts the accept loop of a listener that has just been opened; the loop ends when
    // the listener is closed.
    using StartRaw = std::function<void(const std::string& name, int port, std::shared_ptr<platform::Listener>)>;
    using StartLpd = std::function<void(std::shared_ptr<platform::Listener>)>;

    PrintListeners(StartRaw start_raw, StartLpd start_lpd);
    PrintListeners(const PrintListeners&) = delete;
    PrintListeners& operator=(const PrintListeners&) = delete;

    // Under the reconcile lock: asks `wanted` (which may take the configuration lock and throw;
    // then nothing changes), closes every RAW listener that is not wanted on its port before it
    // opens any, opens the missing ones, then switches the LPD listener. Each change is logged;
    // a port that does not open is logged and skipped. Throws ValidationError for an LPD port
    // that is no number, after the RAW listeners are done.
    void reconcile(const std::function<Wanted()>& wanted);
    Snapshot snapshot() const;
    // Closes every listener (their accept loops end); the service's end.
    void close_all() noexcept;

private:
    StartRaw start_raw_;
    StartLpd start_lpd_;
    mutable std::mutex reconcile_lock_;
    // Windows printer name -> (RAW port, listener).
    std::map<std::string, std::pair<int, std::shared_ptr<platform::Listener>>> raw_listeners_;
    std::shared_ptr<platform::Listener> lpd_sock_;
    int lpd_port_ = 0;
};

}  // namespace kestrelink
