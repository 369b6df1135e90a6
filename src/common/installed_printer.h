#pragma once
// A printer this program installed from another computer, as installed() lists it under the
// name of its port ("Kestrelink_<address>_<port>").
//
//   json_dump(to_json(entry))   // {"name": "Склад (KASSA-1)", "driver": "POS-80"}
#include <map>
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct InstalledPrinterEntry {
    std::optional<std::string> name{};    // its Windows name; none (null) when Windows gave none
    std::optional<std::string> driver{};  // its driver's name; the same

    bool operator==(const InstalledPrinterEntry&) const = default;
};

// name, driver, in this order; null for none.
Json to_json(const InstalledPrinterEntry& p);
// Refuses nothing: a value that is missing or no text is none.
void from_json(const Json& j, InstalledPrinterEntry& p);

// Port name -> the copy installed on it, as installed() lists them.
using InstalledPrinters = std::map<std::string, InstalledPrinterEntry>;
// Refuses nothing: anything but an object lists none, and a port whose value is null has none.
InstalledPrinters installed_printers(const Json& j);

}  // namespace kestrelink
