/*
 * Converts one printer's settings between the stored JSON entry and the typed record, writing a
 * fixed set of keys but reading whatever is there.
 */
#include "common/printer_settings.h"

#include <algorithm>

#include "common/config_keys.h"
#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

namespace key = printer_keys;

Json to_json(const PrinterSettings& s) {
    Json j = Json::object();
    j[key::ENABLED] = s.enabled;
    j[key::PORT] = value_or_null(s.port);
    j[key::QUEUE] = s.queue;
    j[key::SPLIT_IDLE_MS] = s.split_idle_ms;
    // Left out when none, so that "never set" stays distinct from an empty title.
    put_if_given(j, key::TITLE, s.title);
    return j;
}

void from_json(const Json& j, PrinterSettings& s) {
    // Its truth value is tested before any conversion. Then 1500 stays 1500, while -5 and a text
    // that is no number both end as 0.
    const Json split = json_member(j, key::SPLIT_IDLE_MS);
    s = PrinterSettings{
        .enabled = truthy(json_member(j, key::ENABLED)),
        .port = to_int_or_none(json_member(j, key::PORT)),
        .queue = text_or(j, key::QUEUE),
        .split_idle_ms = truthy(split) ? std::max(0LL, to_int_or_none(split).value_or(0)) : 0,
        .title = text_if_any(j, key::TITLE),
    };
}

}  // namespace kestrelink
