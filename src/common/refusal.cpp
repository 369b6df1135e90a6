/*
 * Tests "ok" strictly, so 0, null or a missing key is no refusal, but reads the reason loosely: an
 * error of 5 becomes "5".
 */
#include "common/refusal.h"

#include "util/conversions.h"

namespace kestrelink {

std::optional<std::string> refusal_of(const Json& reply) {
    const Json ok = json_member(reply, "ok");
    if (!ok.is_boolean() || ok.get<bool>()) return std::nullopt;
    const Json error = json_member(reply, "error");
    return truthy(error) ? json_text(error) : "не получилось";
}

}  // namespace kestrelink
