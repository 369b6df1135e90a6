#include "common/lenient_status.h"

#include <cstdint>
#include <vector>

#include "common/record_fields.h"
#include "util/conversions.h"

namespace kestrelink {

namespace {

std::string text(const Json& j, const char* key) {
    return field_text(j, key);
}

bool truth(const Json& j, const char* key) {
    return truthy(json_member(j, key));
}

uint32_t count32(const Json& j, const char* key) {
    return static_cast<uint32_t>(count_or_zero(j, key, UINT32_MAX));
}

}  // namespace

PrinterEntry read_printer_leniently(const Json& j) {
    const Json cfg = json_member(j, "cfg");
    return PrinterEntry{.spooler = {.name = text(j, "name"),
                                    .port = text(j, "port"),
                                    .driver = text(j, "driver"),
                                    .status = count32(j, "status"),
                                    .offline_attr = truth(j, "offline_attr"),
                                    .jobs = count32(j, "jobs"),
                                    .virtual_ = truth(j, "virtual"),
                                    .network = truth(j, "network")},
                        .title = text_or(j, "title"),
                        .status_text = text(j, "status_text"),
                        .cfg = cfg.is_null() ? Json::object() : cfg,
                        .kind = text(j, "kind"),
                        .listening = truth(j, "listening")};
}

JobRecord read_job_leniently(const Json& j) {
    return JobRecord{.t = text(j, "t"),
                     .printer = text(j, "printer"),
                     .proto = text(j, "proto"),
                     .peer = text(j, "peer"),
                     .size = count_or_zero(j, "size"),
                     .ok = truth(j, "ok"),
                     .info = text(j, "info")};
}

FolderClientEntry read_folder_client_leniently(const Json& j) {
    return FolderClientEntry{.id = text(j, "id"),
                             .host = text(j, "host"),
                             .ip = text(j, "ip"),
                             .since = text(j, "since"),
                             .seen = text(j, "seen"),
                             .account = text(j, "account")};
}

SharedFolderEntry read_folder_leniently(const Json& j) {
    const Json code = json_member(j, "code");
    return SharedFolderEntry{
        .name = text(j, "name"),
        .path = text(j, "path"),
        .rights = text(j, "rights"),
        .code = code.is_null() ? std::nullopt : std::optional(code.is_string() ? code.get<std::string>() : ""),
        .state = text_if_any(j, "state"),
        .exists = truth(j, "exists"),
        .clients = objects_of(json_member(j, "clients"), read_folder_client_leniently)};
}

UpdateState read_update_leniently(const Json& j) {
    if (!j.is_object() || j.empty()) return UpdateState{};
    const Json notes = json_member(j, "notes");
    UpdateState out{.current = text(j, "current"),
                    .latest = loose_text(j, "latest"),
                    .notes = notes.is_null() ? Json("") : notes,
                    .checked = loose_text(j, "checked"),
                    .error = loose_text(j, "error"),
                    .status = text(j, "status"),
                    .installing = truth(j, "installing"),
                    .available = j.contains("available") ? std::optional(truth(j, "available")) : std::nullopt};
    return out;
}

std::vector<AdapterEntry> read_adapters_leniently(const Json& list) {
    return objects_of(list, [](const Json& a) { return a.get<AdapterEntry>(); });
}

std::optional<ServiceStatus> read_status_leniently(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    const Json settings = json_member(j, "settings");
    return ServiceStatus{.version = text(j, "version"),
                         .host = text(j, "host"),
                         .host_id = text(j, "host_id"),
                         .adapters = read_adapters_leniently(json_member(j, "adapters")),
                         .printers = objects_of(json_member(j, "printers"), read_printer_leniently),
                         .jobs = objects_of(json_member(j, "jobs"), read_job_leniently),
                         .lpd = truth(j, "lpd"),
                         .settings = settings.is_object() ? settings.get<ShownSettings>() : ShownSettings{},
                         .update = read_update_leniently(json_member(j, "update")),
                         .folders = j.contains("folders")
                                        ? std::optional(objects_of(j["folders"], read_folder_leniently))
                                        : std::nullopt,
                         .computer = text(j, "computer"),
                         .data_dir = text(j, "data_dir"),
                         .started = text(j, "started")};
}

}  // namespace kestrelink
