#pragma once
// The configuration values the status snapshot shows (ServiceStatus `settings`): the keys of
// SHOWN_KEYS() (common/config_keys.h) in their order, each as stored when of its key's kind, else
// its default; null when the configuration lacks the key. The values stay JSON: a whole number
// may be stored as a decimal text and a truth value as anything, and the reply shows each as it
// is stored.
//
//   const ShownSettings s = shown_settings(cfg);        // common/config_read.h
//   if (truthy(s.lpd_enabled.value_or(nullptr))) ...
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace kestrelink {

struct ShownSettings {
    // None: the record has no such key (a record made empty, or a reply without it); it is then
    // left out of the JSON form.
    std::optional<Json> lpd_enabled;
    std::optional<Json> lpd_port;
    std::optional<Json> panel_port;
    std::optional<Json> auto_share_new;
    std::optional<Json> discovery;
    std::optional<Json> share_drivers;
    std::optional<Json> auto_update;
    std::optional<Json> scan_extra;

    bool operator==(const ShownSettings&) const = default;

    // The value of the shown key `name`; none for a key the record lacks or does not know.
    const std::optional<Json>& value(const std::string& name) const;
};

// The given keys in the order of the fields.
Json to_json(const ShownSettings& s);
// Each field from its key when the object has it, whatever its value; other keys are passed
// over. TypeError for no object.
void from_json(const Json& j, ShownSettings& s);

}  // namespace kestrelink
