#pragma once
// The updater's state as the status and the update check request show it: the outcome of the
// last check and of an install. The updater also keeps the accepted manifest in its state; no
// reply shows it, so this record has no place for it and reading one ignores it.
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct UpdateState {
    std::string current;                 // this program's version
    std::optional<std::string> latest;   // the feed's version; null before a check found one
    Json notes = "";                     // the manifest's notes as signed, "" when it has none
    std::optional<std::string> checked;  // local time of the last check, "%d.%m.%Y %H:%M"; null before
    std::optional<std::string> error;    // why the last check or install failed, on one line; null otherwise
    std::string status;                  // one line for the user
    bool installing = false;
    std::optional<bool> available;  // absent until the first check, whatever its outcome

    bool operator==(const UpdateState&) const = default;
};

// current, latest, notes, checked, error, status, installing, then available once a check ran.
Json to_json(const UpdateState& st);
// `available` may be absent and `manifest` is ignored; every other key must be there.
void from_json(const Json& j, UpdateState& st);

}  // namespace kestrelink
