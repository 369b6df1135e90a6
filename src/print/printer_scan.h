#pragma once
// One enumeration of this computer's printers together with each printer's kind, judged once
// when the list is read: the status, the printer list for other computers and every discovery
// probe show the kind, and matching the classification expressions on each of them cost more
// than the rest of such a reply.
//
// Use:
//     auto scan = std::make_shared<const PrinterScan>(enum_printers());
//     for (size_t i = 0; i < scan->list.size(); ++i) show(scan->list[i], scan->kinds[i]);
#include <string>
#include <vector>

#include "common/spooler_entry.h"

namespace kestrelink {

struct PrinterScan {
    PrinterScan() = default;
    explicit PrinterScan(std::vector<SpoolerEntry> printers);

    std::vector<SpoolerEntry> list;  // in the spooler's order
    std::vector<std::string> kinds;  // printer_kind of list[i], same index
};

}  // namespace kestrelink
