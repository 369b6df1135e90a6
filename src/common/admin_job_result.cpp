#include "common/admin_job_result.h"

#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

Json to_json(const AdminJobResult& r) {
    Json j{{"ok", r.ok}};
    if (!r.ok) {
        j["error"] = r.error;
        return j;
    }
    if (r.title) j["title"] = *r.title;
    if (r.driver) j["driver"] = *r.driver;
    return j;
}

void from_json(const Json& j, AdminJobResult& r) {
    const Json ok = json_member(j, "ok");
    if (ok.is_boolean() && !ok.get<bool>()) {
        const Json error = json_member(j, "error");
        r = AdminJobResult{.ok = false, .error = truthy(error) ? json_text(error) : "не получилось"};
        return;
    }
    r = AdminJobResult{.ok = true, .title = text_if_any(j, "title"), .driver = text_if_any(j, "driver")};
}

}  // namespace kestrelink
