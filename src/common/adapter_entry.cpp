/*
 * Turns an adapter into the status's JSON object and back; reading insists only on an object, then
 * replaces the whole entry through the tolerant readers of record_fields.h, so none of its earlier
 * contents survive.
 */
#include "common/adapter_entry.h"

#include <climits>

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const AdapterEntry& entry) {
    Json addresses = Json::array();
    for (const auto& a : entry.addresses)
        addresses.push_back(Json{{"ip", a.ip}, {"prefix", a.prefix}});
    return Json{{"index", entry.index}, {"name", entry.name}, {"description", entry.description},
                {"type", entry.type},   {"vpn", entry.vpn},   {"addresses", std::move(addresses)}};
}

void from_json(const Json& j, AdapterEntry& entry) {
    require_object(j);
    // The upper bound keeps the cast lossless: an index of 4294967297 reads as 0 instead of
    // wrapping to 1. The type and the prefix are bounded by their own field's range likewise.
    entry = AdapterEntry{.index = static_cast<uint32_t>(count_or_zero(j, "index", UINT32_MAX)),
                         .name = text_or(j, "name"),
                         .description = text_or(j, "description"),
                         .type = static_cast<uint32_t>(count_or_zero(j, "type", UINT32_MAX)),
                         .vpn = json_member(j, "vpn") == Json(true),
                         .addresses = objects_of(json_member(j, "addresses"), [](const Json& a) {
                             return AdapterAddress{.ip = text_or(a, "ip"),
                                                   .prefix = static_cast<int>(count_or_zero(a, "prefix", INT_MAX))};
                         })};
}

}  // namespace kestrelink
