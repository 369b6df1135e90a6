/*
 * Both readers share one lookup and part on false values: for 0, loose_text gives "0" and
 * request_text ""; for null, none and "".
 */
#include "common/folder_fields.h"

#include "util/conversions.h"

namespace kestrelink {

std::optional<std::string> loose_text(const Json& record, const char* key) {
    const Json v = json_member(record, key);
    if (v.is_null()) return std::nullopt;
    return json_text(v);
}

std::string request_text(const Json& record, const char* key) {
    const Json v = json_member(record, key);
    return truthy(v) ? json_text(v) : std::string();
}

}  // namespace kestrelink
