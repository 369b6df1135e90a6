#pragma once
// The records of the shared folders that the service keeps in its configuration: `folders` maps a
// share name to a FolderSettings, `folder_clients` a ClientId to a FolderClientRecord.
//
// config.json may have been edited by hand, so reading never refuses: a record that is no object
// reads as empty, a missing or null value as none (or its default), and a value of another kind as
// its JSON text. What an operation cannot do without, a folder's path or a client's account, it
// asks for with `required` (common/record_fields.h), which raises LookupError "'key'" for none.
//
//   const FolderSettings s = json_parse(text).get<FolderSettings>();
//   ps_exec(Folders::_ps_share(name, required(s.path, "path")));
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"

namespace kestrelink {

// The key of a folder record that holds its place (folders/folder_place.h).
inline constexpr const char* FINAL_PATH = "final_path";

// One client's admission to one folder.
struct FolderGrant {
    std::string t{};  // local time of the first admission; "" when missing

    bool operator==(const FolderGrant&) const = default;
};

using FolderGrants = std::vector<std::pair<std::string, FolderGrant>>;  // ClientId -> grant, in admission order

struct FolderSettings {
    std::optional<std::string> path{};
    std::string rights = "change";  // "read" or "change"; "change" when missing
    std::string code{};             // "" when the folder needs none
    std::optional<std::string> created{};
    FolderGrants grants{};
    std::optional<std::string> final_path{};  // the place the path led to (FINAL_PATH); none in an old record

    bool has_grant(const std::string& id) const;
    bool operator==(const FolderSettings&) const = default;
};

struct FolderClientRecord {
    std::optional<std::string> account{};
    std::optional<std::string> host{};
    std::optional<std::string> ip{};
    std::optional<std::string> seen{};

    bool operator==(const FolderClientRecord&) const = default;
};

// The keys in the order of the fields; a value that is none is left out.
Json to_json(const FolderGrant& g);
Json to_json(const FolderSettings& s);
Json to_json(const FolderClientRecord& r);
void from_json(const Json& j, FolderGrant& g);
void from_json(const Json& j, FolderSettings& s);
void from_json(const Json& j, FolderClientRecord& r);

}  // namespace kestrelink
