/*
 * Takes over a printer list and derives each entry's kind from its name and driver, in order.
 */
#include "print/printer_scan.h"

#include "print/classify.h"

namespace kestrelink {

PrinterScan::PrinterScan(std::vector<SpoolerEntry> printers) : list(std::move(printers)) {
    kinds.reserve(list.size());
    for (const SpoolerEntry& p : list)
        kinds.push_back(printer_kind(p.name, p.driver));
}

}  // namespace kestrelink
