#pragma once
// The shared folders as the service shows them: RemoteFolderEntry, one folder offered to other
// computers (GET /api/printers, `folders`), and SharedFolderEntry with its FolderClientEntry list,
// one folder of this computer in the status snapshot (ServiceStatus `folders`). Keys in the order
// of the fields.
//
//   list.push_back(to_json(RemoteFolderEntry{.name = name, .rights = s.rights, .need_code = true}));
//   const auto shown = json_parse(body)["folders"][0].get<RemoteFolderEntry>();
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace kestrelink {

struct RemoteFolderEntry {
    std::string name{};  // the share name
    std::string rights{};
    bool need_code = false;

    bool operator==(const RemoteFolderEntry&) const = default;
};

struct FolderClientEntry {
    std::string id{};  // the ClientId
    std::string host{};
    std::string ip{};
    std::string since{};  // the grant's time
    std::string seen{};
    std::string account{};

    bool operator==(const FolderClientEntry&) const = default;
};

struct SharedFolderEntry {
    std::string name{};
    std::string path{};
    std::string rights{};
    // The access code, "" for none. None only where a reply left it out, as a service from before
    // the codes did: such a folder counts as one that has a code.
    std::optional<std::string> code = std::string();
    std::optional<std::string> state{};  // the last check: "" passed, else what failed; none before the first
    bool exists = false;                 // the path is a folder at the moment of the call
    std::vector<FolderClientEntry> clients{};

    bool operator==(const SharedFolderEntry&) const = default;
};

Json to_json(const RemoteFolderEntry& e);
Json to_json(const FolderClientEntry& e);
Json to_json(const SharedFolderEntry& e);
// Every key must be there with a value of its kind (common/record_fields.h).
void from_json(const Json& j, RemoteFolderEntry& e);
void from_json(const Json& j, FolderClientEntry& e);
void from_json(const Json& j, SharedFolderEntry& e);

// A folder as another computer's answer lists it, read without refusing anything: a text that
// is missing or of another kind reads as "", need_code as whether it counts as true.
RemoteFolderEntry offered_folder(const Json& j);

}  // namespace kestrelink
