#include "common/installed_printer.h"

#include "common/record_fields.h"

namespace kestrelink {

namespace {

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

}  // namespace

Json to_json(const InstalledPrinterEntry& p) {
    return Json{{"name", text_or_null(p.name)}, {"driver", text_or_null(p.driver)}};
}

void from_json(const Json& j, InstalledPrinterEntry& p) {
    p = InstalledPrinterEntry{.name = text_if_any(j, "name"), .driver = text_if_any(j, "driver")};
}

InstalledPrinters installed_printers(const Json& j) {
    InstalledPrinters out;
    if (!j.is_object()) return out;
    for (const auto& [port, copy] : j.items())
        if (!copy.is_null()) out.emplace(port, copy.get<InstalledPrinterEntry>());
    return out;
}

}  // namespace kestrelink
