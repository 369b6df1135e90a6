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
#include <vector>

#include "common/folder_entries.h"
#include "common/remote_printer_entry.h"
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
    // none), and why it has no printers, escaped on one line (util/text.h one_line) as it is read:
    // a computer may answer its panel read with an "error" of its own.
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

// What a reader shows of a computer, read without refusing anything. Its host: the answer's, or
// the error entry's own; "" when missing or null, a value that is no text in its JSON form.
std::string host_text(const ServerEntry& s);
// The same host when it is text ("" included); none otherwise.
std::optional<std::string> host_if_text(const ServerEntry& s);
// The answer's version and host_id the same way; "" for the error entry.
std::string version_text(const ServerEntry& s);
std::string host_id_text(const ServerEntry& s);

// A computer's printers and folders as its answer lists them.
struct ServerLists {
    std::vector<RemotePrinterEntry> printers;
    std::vector<RemoteFolderEntry> folders;

    bool operator==(const ServerLists&) const = default;
};
// Takes both lists out of the answer, leaving the computer's own keys, and reads them without
// refusing anything: a list that is missing or no list is empty, an item that is no object reads
// as an empty one, a folder as offered_folder reads it. The error entry has none.
ServerLists take_lists(ServerEntry& s);

}  // namespace kestrelink
