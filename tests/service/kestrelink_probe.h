#pragma once
// Reaches into a service object where a test must set up or watch what no caller can: the
// printer list of the last enumeration, the job list, the threads the object runs, and an LPD
// accept loop on a listener of the test's own.
#include <memory>
#include <utility>
#include <vector>

#include "service/kestrelink.h"

namespace kestrelink::test {

class KestrelinkProbe {
public:
    explicit KestrelinkProbe(Kestrelink& k) : k_(k) {}

    // Stands in for an enumeration: the printers Windows lists from now on.
    void set_printers(std::vector<SpoolerEntry> list) {
        k_.printers_.store(std::make_shared<const PrinterScan>(std::move(list)));
    }
    // Runs the LPD accept loop on `srv` in the object's threads, as an opened LPD listener does.
    void start_lpd(std::shared_ptr<platform::Listener> srv) {
        Kestrelink& k = k_;
        k.threads_.start("lpd", [&k, srv] { k.lpd_.accept(*srv, k.stop_, k.threads_, k.connection_limits_); });
    }
    JobJournal& journal() { return k_.journal_; }
    ThreadGroup& threads() { return k_.threads_; }

private:
    Kestrelink& k_;
};

}  // namespace kestrelink::test
