/*
 * Builds a typed status from JSON of uncertain shape. read_status_leniently is the entry point: it
 * refuses anything but an object, then hands each part to its own reader, and lists go through
 * objects_of, which calls that reader per item. Keys are fetched with json_member, so a missing
 * key and a null mostly read alike; where the difference matters, contains() is asked instead. The
 * readers share no state and can be called singly.
 */
#include "common/lenient_status.h"

#include <cstdint>
#include <vector>

#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

namespace {

// A missing key arrives as null, which is false, so no separate check for presence is needed.
bool truth(const Json& j, const char* key) {
    return truthy(json_member(j, key));
}

uint32_t count32(const Json& j, const char* key) {
    // The limit makes the narrowing cast lossless: 4294967297 reads as 0, where a bare cast would
    // turn it into 1.
    return static_cast<uint32_t>(count_or_zero(j, key, UINT32_MAX));
}

}  // namespace

PrinterEntry read_printer_leniently(const Json& j) {
    // Fetched once, as it is both tested and used: null turns into {}, while any other value
    // passes through unchanged, even one that is no object.
    const Json cfg = json_member(j, "cfg");
    return PrinterEntry{.spooler = {.name = field_text(j, "name"),
                                    .port = field_text(j, "port"),
                                    .driver = field_text(j, "driver"),
                                    .status = count32(j, "status"),
                                    .offline_attr = truth(j, "offline_attr"),
                                    .jobs = count32(j, "jobs"),
                                    .virtual_ = truth(j, "virtual"),
                                    .network = truth(j, "network")},
                        .title = text_or(j, "title"),
                        .status_text = field_text(j, "status_text"),
                        .cfg = cfg.is_null() ? Json::object() : cfg,
                        .kind = field_text(j, "kind"),
                        .listening = truth(j, "listening")};
}

JobRecord read_job_leniently(const Json& j) {
    return JobRecord{.t = field_text(j, "t"),
                     .printer = field_text(j, "printer"),
                     .proto = field_text(j, "proto"),
                     .peer = field_text(j, "peer"),
                     .size = count_or_zero(j, "size"),
                     .ok = truth(j, "ok"),
                     .info = field_text(j, "info")};
}

FolderClientEntry read_folder_client_leniently(const Json& j) {
    return FolderClientEntry{.id = field_text(j, "id"),
                             .host = field_text(j, "host"),
                             .ip = field_text(j, "ip"),
                             .since = field_text(j, "since"),
                             .seen = field_text(j, "seen"),
                             .account = field_text(j, "account")};
}

SharedFolderEntry read_folder_leniently(const Json& j) {
    const Json code = json_member(j, "code");
    // Three outcomes for `code`: missing or null gives none, the text "1234" stays "1234", and the
    // number 1234 gives "". None and "" mean different things to the reader, so they must not be
    // merged.
    return SharedFolderEntry{
        .name = field_text(j, "name"),
        .path = field_text(j, "path"),
        .rights = field_text(j, "rights"),
        .code = code.is_null() ? std::nullopt : std::optional(code.is_string() ? code.get<std::string>() : ""),
        .state = text_if_any(j, "state"),
        .exists = truth(j, "exists"),
        .clients = objects_of(json_member(j, "clients"), read_folder_client_leniently)};
}

UpdateState read_update_leniently(const Json& j) {
    // Tested first because reading {} field by field would fill `notes` and the texts and might no
    // longer equal the UpdateState{} that stands for "none given".
    if (!j.is_object() || j.empty()) return UpdateState{};
    const Json notes = json_member(j, "notes");
    // `available` has three states: a missing key is none, while a null that is present is false.
    // That is why contains() is asked before truth(), which would read both as false.
    UpdateState out{.current = field_text(j, "current"),
                    .latest = loose_text(j, "latest"),
                    .notes = notes.is_null() ? Json("") : notes,
                    .checked = loose_text(j, "checked"),
                    .error = loose_text(j, "error"),
                    .status = field_text(j, "status"),
                    .installing = truth(j, "installing"),
                    .available = j.contains("available") ? std::optional(truth(j, "available")) : std::nullopt};
    return out;
}

std::vector<AdapterEntry> read_adapters_leniently(const Json& list) {
    // Adapters have no lenient reader of their own; the lambda passes each object to from_json for
    // AdapterEntry.
    return objects_of(list, [](const Json& a) { return a.get<AdapterEntry>(); });
}

std::optional<ServiceStatus> read_status_leniently(const Json& j) {
    // Past this check `j` is known to be an object, which the contains() and j["folders"] below
    // rely on.
    if (!j.is_object()) return std::nullopt;
    const Json settings = json_member(j, "settings");
    // `folders` is none only when the key is missing; a null or a value of another kind gives an
    // empty list, so the window can tell a service without shared folders from one that has none
    // at present. Settings that are no object give the defaults of ShownSettings, without calling
    // its from_json.
    return ServiceStatus{.version = field_text(j, "version"),
                         .host = field_text(j, "host"),
                         .host_id = field_text(j, "host_id"),
                         .adapters = read_adapters_leniently(json_member(j, "adapters")),
                         .printers = objects_of(json_member(j, "printers"), read_printer_leniently),
                         .jobs = objects_of(json_member(j, "jobs"), read_job_leniently),
                         .lpd = truth(j, "lpd"),
                         .settings = settings.is_object() ? settings.get<ShownSettings>() : ShownSettings{},
                         .update = read_update_leniently(json_member(j, "update")),
                         .folders = j.contains("folders")
                                        ? std::optional(objects_of(j["folders"], read_folder_leniently))
                                        : std::nullopt,
                         .computer = field_text(j, "computer"),
                         .data_dir = field_text(j, "data_dir"),
                         .started = field_text(j, "started")};
}

}  // namespace kestrelink
