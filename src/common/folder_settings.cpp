/*
 * Converts folder, grant and client records to JSON and back. Each reader builds a complete new
 * record and then assigns it, so nothing of the target's former content survives. Grants are a
 * JSON object keyed by client id in the file and a list of pairs in memory, converted entry by
 * entry.
 */
#include "common/folder_settings.h"

#include <algorithm>

#include "common/record_fields.h"

namespace kestrelink {

bool FolderSettings::has_grant(const std::string& id) const {
    return std::any_of(grants.begin(), grants.end(), [&](const auto& g) { return g.first == id; });
}

Json to_json(const FolderGrant& g) {
    return Json{{"t", g.t}};
}

Json to_json(const FolderSettings& s) {
    Json j = Json::object();
    put_if_given(j, "path", s.path);
    j["rights"] = s.rights;
    j["code"] = s.code;
    put_if_given(j, "created", s.created);
    // Should the list hold one id twice, the later grant overwrites the earlier, as a JSON object
    // keeps one value per key.
    Json grants = Json::object();
    for (const auto& [id, grant] : s.grants)
        grants[id] = to_json(grant);
    j["grants"] = std::move(grants);
    put_if_given(j, FINAL_PATH, s.final_path);
    return j;
}

Json to_json(const FolderClientRecord& r) {
    Json j = Json::object();
    put_if_given(j, "account", r.account);
    put_if_given(j, "host", r.host);
    put_if_given(j, "ip", r.ip);
    put_if_given(j, "seen", r.seen);
    return j;
}

void from_json(const Json& j, FolderGrant& g) {
    g = FolderGrant{.t = field_text(j, "t")};
}

void from_json(const Json& j, FolderSettings& s) {
    // The default steps in only for a missing or null value: a stored "" stays "". Filling `out`
    // first leaves `s` untouched if a conversion throws.
    FolderSettings out{.path = loose_text(j, "path"),
                       .rights = loose_text(j, "rights").value_or("change"),
                       .code = field_text(j, "code"),
                       .created = loose_text(j, "created"),
                       .final_path = loose_text(j, FINAL_PATH)};
    // A grants value that is no map grants nobody.
    const Json grants = json_member(j, "grants");
    if (grants.is_object())
        for (const auto& [id, grant] : grants.items())
            out.grants.emplace_back(id, grant.get<FolderGrant>());
    s = std::move(out);
}

void from_json(const Json& j, FolderClientRecord& r) {
    r = FolderClientRecord{.account = loose_text(j, "account"),
                           .host = loose_text(j, "host"),
                           .ip = loose_text(j, "ip"),
                           .seen = loose_text(j, "seen")};
}

}  // namespace kestrelink
