/*
 * Passes the elevated run's answer to the window as JSON, and reading rebuilds the result whole,
 * so a failure keeps no title or driver.
 */
#include "common/admin_job_result.h"

#include <utility>

#include "common/record_fields.h"
#include "common/refusal.h"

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
    if (auto refused = refusal_of(j)) {
        r = AdminJobResult{.ok = false, .error = std::move(*refused)};
        return;
    }
    // An object without "ok", such as {}, also arrives here and counts as success.
    r = AdminJobResult{.ok = true, .title = text_if_any(j, "title"), .driver = text_if_any(j, "driver")};
}

}  // namespace kestrelink
