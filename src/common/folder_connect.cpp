/*
 * Converts the connect and disconnect records to and from JSON. Requests are read leniently
 * through request_text, while a reply must carry the values the drive cannot be connected without.
 */
#include "common/folder_connect.h"

#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

Json to_json(const FolderConnectRequest& r) {
    return Json{{"share", r.share}, {"code", r.code}, {"client_key", r.client_key}, {"client_host", r.client_host}};
}

Json to_json(const FolderConnectReply& r) {
    return Json{{"ok", r.ok},     {"share", r.share},       {"computer", r.computer},
                {"user", r.user}, {"password", r.password}, {"rights", r.rights}};
}

Json to_json(const FolderDisconnectRequest& r) {
    return Json{{"share", r.share}, {"client_key", r.client_key}};
}

// A code sent as the number 1234 arrives as "1234", but the number 0 counts as false and arrives
// as "".
void from_json(const Json& j, FolderConnectRequest& r) {
    r = FolderConnectRequest{.share = request_text(j, "share"),
                             .code = request_text(j, "code"),
                             .client_key = request_text(j, "client_key"),
                             .client_host = request_text(j, "client_host")};
}

void from_json(const Json& j, FolderConnectReply& r) {
    // Filled apart from r, because required_text may throw: r then keeps its old value.
    FolderConnectReply out;
    // A reply without ok reads as false, although the struct's default is true.
    out.ok = truthy(json_member(j, "ok"));
    out.user = required_text(j, "user");
    out.password = required_text(j, "password");
    out.share = required_text(j, "share");
    out.computer = field_text(j, "computer");
    // Only a missing or null value becomes "change"; an empty text stays empty.
    out.rights = loose_text(j, "rights").value_or("change");
    r = std::move(out);
}

void from_json(const Json& j, FolderDisconnectRequest& r) {
    r = FolderDisconnectRequest{.share = request_text(j, "share"), .client_key = request_text(j, "client_key")};
}

}  // namespace kestrelink
