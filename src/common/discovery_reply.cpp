/*
 * Writes a discovery answer as JSON and reads one back, where unusable values become empty ones
 * instead of errors.
 */
#include "common/discovery_reply.h"

#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

Json to_json(const DiscoveryReply& r) {
    return Json{{"kl", r.kl},
                {"host", r.host},
                {"host_id", r.host_id},
                {"version", r.version},
                {"panel", value_or_null(r.panel)},
                {"n", r.n},
                {"f", r.f}};
}

void from_json(const Json& j, DiscoveryReply& r) {
    require_object(j);
    const Json kl = json_member(j, "kl");
    const Json panel = json_member(j, "panel");
    // A missing or non-integer kl becomes 0, not the struct's default 1, so an unmarked answer
    // does not pass as marked. The truth test on panel comes first, so 0 gives none, not port 0.
    r = DiscoveryReply{.kl = kl.is_number_integer() ? kl.get<long long>() : 0,
                       .host = text_or(j, "host"),
                       .host_id = text_or(j, "host_id"),
                       .version = text_or(j, "version"),
                       .panel = truthy(panel) ? to_int_or_none(panel) : std::nullopt,
                       .n = count_or_zero(j, "n"),
                       .f = count_or_zero(j, "f")};
}

}  // namespace kestrelink
