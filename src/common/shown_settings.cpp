/*
 * Ties each JSON key to a member of the record through one table of member pointers, which lookup,
 * writing and reading all walk. A new setting therefore needs a field and a row in the table, and
 * the order of the rows is the order of the output.
 */
#include "common/shown_settings.h"

#include <utility>

#include "common/record_fields.h"

namespace kestrelink {

namespace {

using Field = std::optional<Json> ShownSettings::*;

// The keys in the order the status shows them (SHOWN_KEYS()).
constexpr std::pair<const char*, Field> FIELDS[] = {
    {"lpd_enabled", &ShownSettings::lpd_enabled}, {"lpd_port", &ShownSettings::lpd_port},
    {"panel_port", &ShownSettings::panel_port},   {"auto_share_new", &ShownSettings::auto_share_new},
    {"discovery", &ShownSettings::discovery},     {"share_drivers", &ShownSettings::share_drivers},
    {"auto_update", &ShownSettings::auto_update}, {"scan_extra", &ShownSettings::scan_extra},
};

}  // namespace

const std::optional<Json>& ShownSettings::value(const std::string& name) const {
    // Static, because the function returns a reference that must stay valid after the call.
    static const std::optional<Json> none;
    for (const auto& [key, field] : FIELDS)
        if (name == key) return this->*field;
    return none;
}

Json to_json(const ShownSettings& s) {
    Json out = Json::object();
    for (const auto& [key, field] : FIELDS)
        put_if_given(out, key, s.*field);
    return out;
}

void from_json(const Json& j, ShownSettings& s) {
    require_object(j);
    ShownSettings out;
    for (const auto& [key, field] : FIELDS) {
        auto it = j.find(key);
        // A stored null counts as given: the field then holds a JSON null and is written out
        // again, unlike a missing key, which leaves it none.
        if (it != j.end()) out.*field = *it;
    }
    s = std::move(out);
}

}  // namespace kestrelink
