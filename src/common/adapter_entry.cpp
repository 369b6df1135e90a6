#include "common/adapter_entry.h"

#include <climits>

#include "common/record_fields.h"

namespace kestrelink {

namespace {

// A whole number from 0 to `most`, else 0.
long long whole_or_zero(const Json& j, const char* key, long long most) {
    const Json v = json_member(j, key);
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= static_cast<uint64_t>(most) ? v.get<long long>() : 0;
    if (!v.is_number_integer()) return 0;
    const long long n = v.get<long long>();
    return n >= 0 && n <= most ? n : 0;
}

}  // namespace

Json to_json(const AdapterEntry& entry) {
    Json addresses = Json::array();
    for (const auto& a : entry.addresses)
        addresses.push_back(Json{{"ip", a.ip}, {"prefix", a.prefix}});
    return Json{{"index", entry.index}, {"name", entry.name}, {"description", entry.description},
                {"type", entry.type},   {"vpn", entry.vpn},   {"addresses", std::move(addresses)}};
}

void from_json(const Json& j, AdapterEntry& entry) {
    require_object(j);
    AdapterEntry out{.index = static_cast<uint32_t>(whole_or_zero(j, "index", UINT32_MAX)),
                     .name = text_or(j, "name"),
                     .description = text_or(j, "description"),
                     .type = static_cast<uint32_t>(whole_or_zero(j, "type", UINT32_MAX)),
                     .vpn = json_member(j, "vpn") == Json(true)};
    const Json addresses = json_member(j, "addresses");
    if (addresses.is_array()) {
        for (const Json& a : addresses)
            if (a.is_object())
                out.addresses.push_back(
                    {.ip = text_or(a, "ip"), .prefix = static_cast<int>(whole_or_zero(a, "prefix", INT_MAX))});
    }
    entry = std::move(out);
}

}  // namespace kestrelink
