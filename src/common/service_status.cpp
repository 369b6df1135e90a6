/*
 * Builds the status reply from its records and reads it back strictly. Lists go through list_json
 * and records_field, which call each record's own conversion, so a wrong value deep inside one
 * item fails the whole read.
 */
#include "common/service_status.h"

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const ServiceStatus& s) {
    // "folders" is put in as null merely to hold its place in the key order; the lines below fill
    // it or take it out. Adding it afterwards would put it behind "started".
    Json out{{"version", s.version},
             {"host", s.host},
             {"host_id", s.host_id},
             {"adapters", list_json(s.adapters)},
             {"printers", list_json(s.printers)},
             {"jobs", list_json(s.jobs)},
             {"lpd", s.lpd},
             {"settings", to_json(s.settings)},
             {"update", to_json(s.update)},
             {"folders", nullptr},
             {"computer", s.computer},
             {"data_dir", s.data_dir},
             {"started", s.started}};
    if (s.folders)
        out["folders"] = list_json(*s.folders);
    else
        out.erase("folders");
    return out;
}

void from_json(const Json& j, ServiceStatus& s) {
    // "folders" is as strict as the rest here: the form to_json writes when there are none lacks
    // the key and ends in a LookupError. `s` is assigned only after every field was read.
    s = ServiceStatus{.version = text_field(j, "version"),
                      .host = text_field(j, "host"),
                      .host_id = text_field(j, "host_id"),
                      .adapters = records_field<AdapterEntry>(j, "adapters"),
                      .printers = records_field<PrinterEntry>(j, "printers"),
                      .jobs = records_field<JobRecord>(j, "jobs"),
                      .lpd = flag_field(j, "lpd"),
                      .settings = object_field(j, "settings").get<ShownSettings>(),
                      .update = object_field(j, "update").get<UpdateState>(),
                      .folders = records_field<SharedFolderEntry>(j, "folders"),
                      .computer = text_field(j, "computer"),
                      .data_dir = text_field(j, "data_dir"),
                      .started = text_field(j, "started")};
}

}  // namespace kestrelink
