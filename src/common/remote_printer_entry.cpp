/*
 * Converts a printer offered over the network to and from JSON. Writing gives every key, with null
 * for a missing port; reading replaces each unfit value by a default.
 */
#include "common/remote_printer_entry.h"

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const RemotePrinterEntry& p) {
    return Json{
        {"name", p.name},   {"system_name", p.system_name}, {"driver", p.driver}, {"port", value_or_null(p.port)},
        {"queue", p.queue}, {"status", p.status},           {"kind", p.kind},     {"driver_shared", p.driver_shared}};
}

void from_json(const Json& j, RemotePrinterEntry& p) {
    // The readers below accept any value, so without this check a list or a number would pass as a
    // printer with empty fields.
    require_object(j);
    const Json port = json_member(j, "port");
    // No conversion takes place: a port of "9101" reads as none, and a driver_shared of 1 or
    // "true" as false.
    p = RemotePrinterEntry{.name = text_or(j, "name"),
                           .system_name = text_or(j, "system_name"),
                           .driver = text_or(j, "driver"),
                           .port = port.is_number_integer() ? std::optional(port.get<long long>()) : std::nullopt,
                           .queue = json_member(j, "queue"),
                           .status = text_or(j, "status"),
                           .kind = text_or(j, "kind", "office"),
                           .driver_shared = json_member(j, "driver_shared") == Json(true)};
}

}  // namespace kestrelink
