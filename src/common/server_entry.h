#pragma once
// One computer a scan found: what its panel answered to GET /api/printers, with the address it
// answered from and the panel port asked; or, for a computer that answered the probe but whose
// panel did not answer, the error entry.
//
//   {"host": "KASSA-1", "host_id": "5f0c…", "version": "1.3.4", "printers": [...], "folders": [...],
//    "ip": "192.168.1.20", "panel": 8100}
//   {"ip": "192.168.1.21", "panel": 8100, "host": "SKLAD", "error": "отозвался, но панель недоступна",
//    "printers": []}
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

// The error text of a computer whose panel could not be read.
inline constexpr const char* PANEL_UNREACHABLE = "отозвался, но панель недоступна";

struct ServerEntry {
    std::string ip{};   // the address that answered, or the one typed
    long long panel{};  // the panel port asked
    // What the panel answered, every key as received and in its order (host, host_id, version,
    // printers, folders and whatever else it sent); none for the error entry.
    std::optional<Json> reply{};
    // The error entry's: the host its discovery answer named, as sent (the address when it named
    // none), and why it has no printers.
    Json host = nullptr;
    std::string error{};

    bool operator==(const ServerEntry&) const = default;
};

// The answer's keys, then ip and panel (where the answer had a key of that name, in its place);
// the error entry as ip, panel, host, error and an empty printers list.
Json to_json(const ServerEntry& s);
// The same, taking the answer over instead of copying it (a panel's answer may be large).
Json to_json(ServerEntry&& s);
// Refuses nothing: an entry with an "error" key is the error entry; ip is "" and panel 0 when
// they are missing or of another kind. TypeError for no object.
void from_json(const Json& j, ServerEntry& s);

}  // namespace kestrelink
