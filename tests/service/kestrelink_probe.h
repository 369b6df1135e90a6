#pragma once
// Reaches into a service object where a test must set up or watch what no caller can: the
// printer list of the last enumeration, the job list, and the threads the object runs.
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
    JobJournal& journal() { return k_.journal_; }
    ThreadGroup& threads() { return k_.threads_; }

private:
    Kestrelink& k_;
};

}  // namespace kestrelink::test
