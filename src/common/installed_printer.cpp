/*
 * Converts installed printer entries to and from JSON, keeping both keys when written, with null
 * for a value that is none.
 */
#include "common/installed_printer.h"

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const InstalledPrinterEntry& p) {
    return Json{{"name", value_or_null(p.name)}, {"driver", value_or_null(p.driver)}};
}

void from_json(const Json& j, InstalledPrinterEntry& p) {
    p = InstalledPrinterEntry{.name = text_if_any(j, "name"), .driver = text_if_any(j, "driver")};
}

InstalledPrinters installed_printers(const Json& j) {
    InstalledPrinters out;
    if (!j.is_object()) return out;
    // A null is skipped, yet {} still yields an entry, one with neither name nor driver.
    for (const auto& [port, copy] : j.items())
        if (!copy.is_null()) out.emplace(port, copy.get<InstalledPrinterEntry>());
    return out;
}

}  // namespace kestrelink
