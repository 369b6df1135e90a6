/*
 * Carries a printer job as JSON between the window and the elevated run, writing only the fields
 * that are given. Reading replaces the whole job and treats keys in two ways: some are none only
 * when missing, others also when their value counts as false.
 */
#include "common/admin_job.h"

#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

namespace {

// Presence alone decides here, so a null under the key goes on to text_field and is refused, where
// optional_text would take it as none.
std::optional<std::string> given_text(const Json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    return text_field(j, key);
}

// Missing, null, "" and every other false value mean "not given"; "" is kept as written.
std::optional<std::string> optional_text(const Json& j, const char* key) {
    const Json v = json_member(j, key);
    // Strings leave before the truth test, which would turn "" into none.
    if (v.is_string()) return v.get<std::string>();
    if (!truthy(v)) return std::nullopt;
    return text_field(j, key);
}

}  // namespace

Json to_json(const AdminJob& s) {
    Json j = Json::object();
    put_if_given(j, "ip", s.ip);
    put_if_given(j, "panel", s.panel);
    put_if_given(j, "port", s.port);
    put_if_given(j, "name", s.name);
    put_if_given(j, "host", s.host);
    put_if_given(j, "title", s.title);
    put_if_given(j, "driver_mode", s.driver_mode);
    put_if_given(j, "driver", s.driver);
    put_if_given(j, "port_name", s.port_name);
    return j;
}

void from_json(const Json& j, AdminJob& s) {
    require_object(j);
    // A panel of 0 becomes none, while a port of 0 stays 0, because the port is tested for
    // presence only.
    const Json panel = json_member(j, "panel");
    s = AdminJob{.ip = given_text(j, "ip"),
                 .panel = truthy(panel) ? std::optional(to_int(panel)) : std::nullopt,
                 .port = j.contains("port") ? std::optional(to_int(j["port"])) : std::nullopt,
                 .name = given_text(j, "name"),
                 .host = optional_text(j, "host"),
                 .title = optional_text(j, "title"),
                 .driver_mode = text_if_any(j, "driver_mode"),
                 .driver = optional_text(j, "driver"),
                 .port_name = optional_text(j, "port_name")};
}

}  // namespace kestrelink
