#pragma once
// The console list of this computer's printers with their sharing state ("--list").
#include <iostream>
#include <string>

#include "common/spooler_entry.h"
#include "util/json.h"

namespace kestrelink {

// One line of the list, without its line end: "+" or "-", the name (the title first when one is
// set), "порт N" or "новый", the state text in brackets and the kind ("виртуальный",
// "уже сетевой" or nothing, so an ordinary printer's line ends in "] "). `settings` is the
// printer's entry of the configuration, null or {} when there is none.
std::string printer_line(const SpoolerEntry& p, const Json& settings);

// Writes one line per printer of the spooler, in the spooler's order, to `out`, reading the
// configuration at CONFIG_PATH without changing it. Returns 0; a failing enumeration reaches
// the caller.
int list_printers(std::ostream& out = std::cout);

}  // namespace kestrelink
