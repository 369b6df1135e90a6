#pragma once
// One drive of this Windows user connected to another computer's shared folder: the MountEntry
// that the window settings keep under its letter in `mounts`, and MountResult, what connecting
// answers. Keys in the order of the fields.
//
//   d["mounts"][letter] = to_json(entry);
//   const MountEntry m = json_member(mounts, "Z").get<MountEntry>();
//
// The window settings may have been edited by hand, so an entry reads as the window always read
// it: a missing or null text as "", another value as its JSON text; `panel` as PANEL_PORT when it
// counts as false (missing, "", 0), else as a whole number (to_int: ValidationError for what is
// none); `persistent` true when missing or null.
#include <string>

#include "common/constants.h"
#include "util/json.h"

namespace kestrelink {

struct MountEntry {
    std::string letter{};          // one upper-case letter, no colon: the key it is kept under
    std::string ip{};              // the sharing computer's address
    long long panel = PANEL_PORT;  // the sharing computer's panel
    std::string host{};
    std::string host_id{};
    std::string share{};
    std::string unc{};  // \\ip\share
    std::string rights{};
    std::string user{};  // the sharing computer's name, a backslash and the account
    bool persistent = true;
    std::string t{};  // local time of the connect

    bool operator==(const MountEntry&) const = default;
};

struct MountResult {
    bool ok = true;
    std::string letter{};
    std::string unc{};
    std::string note{};  // "" or a word on where the drive shows

    bool operator==(const MountResult&) const = default;
};

// The panel port a ServerEntry or a MountEntry names: PANEL_PORT when its `panel` counts as false
// (missing, "", 0), else to_int of it (ValidationError for what is no whole number).
long long panel_of(const Json& record);
// Whether a MountEntry's drive is remembered by Windows: yes unless its `persistent` is given and
// counts as false (entries written before the choice existed have none).
bool persistent_of(const Json& record);

Json to_json(const MountEntry& m);
Json to_json(const MountResult& r);
void from_json(const Json& j, MountEntry& m);
// An entry as the window shows it: read as from_json reads it, but a `panel` that is no whole
// number reads as PANEL_PORT instead of refusing the entry (showing a drive needs no panel).
MountEntry shown_mount(const Json& j);
// Texts read as a MountEntry's; `ok` is whether it counts as true.
void from_json(const Json& j, MountResult& r);

}  // namespace kestrelink
