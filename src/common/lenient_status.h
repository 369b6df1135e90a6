#pragma once
// The status snapshot as the window reads it from whatever service answers: this one, an older
// one that lacks keys (no "folders", no "version"), or one with a value of another kind. Nothing
// is refused but a reply that is no object; the service's own tests read it strictly with
// from_json (common/service_status.h).
//
//   const std::optional<ServiceStatus> st = read_status_leniently(api.get("/api/status"));
//
// The rules, each field alike wherever it stands:
// - a text: as it stands; "" when missing or null; another kind in its compact JSON form;
// - a truth value: the value's truth (false, null, 0, "", [] and {} are false; missing is false);
// - a count: a whole number from 0 that fits; 0 otherwise;
// - a list: its objects, each read by these rules; a missing list or one of another kind is
//   empty, an item that is no object is passed over; but `folders` is none when missing (an
//   older service, which shares no folders);
// - an adapter as from_json(AdapterEntry) reads it, the settings as from_json(ShownSettings)
//   reads an object (none for another kind);
// - a printer's `title` only when a text (else ""), its `cfg` as it came ({} when missing), a
//   folder's `state` none unless a text, its `code` none when missing or null (a folder that
//   counts as having one) and "" (none) when of another kind;
// - `update`: its keys by these rules when it is an object with any key, else UpdateState{} —
//   which no service sends, so that a window tells "none given" from the service's own.
#include <optional>

#include "common/service_status.h"
#include "util/json.h"

namespace kestrelink {

// None for a reply that is no object.
std::optional<ServiceStatus> read_status_leniently(const Json& j);

// The parts of a status by the same rules, for a reader that holds one part alone.
PrinterEntry read_printer_leniently(const Json& j);
JobRecord read_job_leniently(const Json& j);
SharedFolderEntry read_folder_leniently(const Json& j);
FolderClientEntry read_folder_client_leniently(const Json& j);
UpdateState read_update_leniently(const Json& j);
std::vector<AdapterEntry> read_adapters_leniently(const Json& list);

}  // namespace kestrelink
