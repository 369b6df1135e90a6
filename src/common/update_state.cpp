/*
 * Converts the updater's state to the JSON object that replies carry and back. Unknown text
 * travels as null under a key that stays, whereas `available` is left out altogether until it has
 * a value.
 */
#include "common/update_state.h"

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const UpdateState& st) {
    Json j = {{"current", st.current},
              {"latest", value_or_null(st.latest)},
              {"notes", st.notes},
              {"checked", value_or_null(st.checked)},
              {"error", value_or_null(st.error)},
              {"status", st.status},
              {"installing", st.installing}};
    put_if_given(j, "available", st.available);
    return j;
}

void from_json(const Json& j, UpdateState& st) {
    // The whole record is built before it is assigned, so a field reader that throws leaves `st`
    // unchanged.
    st = UpdateState{.current = text_field(j, "current"),
                     .latest = text_or_null_field(j, "latest"),
                     .notes = any_field(j, "notes"),
                     .checked = text_or_null_field(j, "checked"),
                     .error = text_or_null_field(j, "error"),
                     .status = text_field(j, "status"),
                     .installing = flag_field(j, "installing"),
                     .available = j.contains("available") ? std::optional(flag_field(j, "available")) : std::nullopt};
}

}  // namespace kestrelink
