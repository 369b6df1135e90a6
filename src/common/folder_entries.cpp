/*
 * Converts the shared-folder records to and from JSON, with two ways of reading an offered folder.
 * The from_json overloads are strict and refuse a record with a missing or mistyped key, while
 * offered_folder accepts whatever another computer sent.
 */
#include "common/folder_entries.h"

#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

Json to_json(const RemoteFolderEntry& e) {
    return Json{{"name", e.name}, {"rights", e.rights}, {"need_code", e.need_code}};
}

Json to_json(const FolderClientEntry& e) {
    return Json{{"id", e.id},       {"host", e.host}, {"ip", e.ip},
                {"since", e.since}, {"seen", e.seen}, {"account", e.account}};
}

// A code of none is written as "", so the difference between the two is lost in the JSON. A state
// of none is written as null and stays distinct from "", which means the last check passed.
Json to_json(const SharedFolderEntry& e) {
    return Json{{"name", e.name},
                {"path", e.path},
                {"rights", e.rights},
                {"code", e.code.value_or("")},
                {"state", value_or_null(e.state)},
                {"exists", e.exists},
                {"clients", list_json(e.clients)}};
}

// The new entry is complete before it is assigned, so a field that throws leaves e as it was.
void from_json(const Json& j, RemoteFolderEntry& e) {
    e = RemoteFolderEntry{
        .name = text_field(j, "name"), .rights = text_field(j, "rights"), .need_code = flag_field(j, "need_code")};
}

// For {"name": 5, "need_code": "yes"} this gives an empty name, empty rights and need_code true,
// where the strict reader would refuse the record.
RemoteFolderEntry offered_folder(const Json& j) {
    return RemoteFolderEntry{
        .name = text_or(j, "name"), .rights = text_or(j, "rights"), .need_code = truthy(json_member(j, "need_code"))};
}

void from_json(const Json& j, FolderClientEntry& e) {
    e = FolderClientEntry{.id = text_field(j, "id"),
                          .host = text_field(j, "host"),
                          .ip = text_field(j, "ip"),
                          .since = text_field(j, "since"),
                          .seen = text_field(j, "seen"),
                          .account = text_field(j, "account")};
}

void from_json(const Json& j, SharedFolderEntry& e) {
    e = SharedFolderEntry{.name = text_field(j, "name"),
                          .path = text_field(j, "path"),
                          .rights = text_field(j, "rights"),
                          .code = text_field(j, "code"),
                          .state = text_or_null_field(j, "state"),
                          .exists = flag_field(j, "exists"),
                          .clients = records_field<FolderClientEntry>(j, "clients")};
}

}  // namespace kestrelink
