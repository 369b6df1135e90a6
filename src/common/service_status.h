#pragma once
// The status snapshot that GET /api/status gives the window on this computer: 13 keys, always
// present, in the order of the fields below.
//
//   json_dump(to_json(status))        // the reply's body
//   json_parse(body).get<ServiceStatus>()
#include <string>
#include <vector>

#include "common/job_record.h"
#include "common/printer_entry.h"
#include "common/update_state.h"
#include "util/json.h"

namespace kestrelink {

struct ServiceStatus {
    std::string version;
    std::string host;     // the host name, asked anew for every snapshot
    std::string host_id;  // the machine id
    // AdapterEntry list as net/ writes it with to_json(AdapterEntry); held as JSON because the
    // adapters belong to net/, above this folder.
    Json adapters = Json::array();
    std::vector<PrinterEntry> printers;  // in the spooler's order
    std::vector<JobRecord> jobs;         // the newest first
    bool lpd = false;                    // the LPD listener is open
    // The configuration values that shown_settings() (common/config_read.h) gives: SHOWN_KEYS()
    // in their order, each as stored when of its key's kind, else as its default; null when
    // missing.
    Json settings = Json::object();
    UpdateState update;
    // SharedFolderEntry list (common/folder_entries.h), kept as the JSON Folders::status() gives.
    Json folders = Json::array();
    std::string computer;
    std::string data_dir;
    std::string started;  // the service's start, local time "%d.%m.%Y %H:%M"

    bool operator==(const ServiceStatus&) const = default;
};

Json to_json(const ServiceStatus& s);
// Every key must be there with a value of its kind; the records inside are read as their own
// from_json reads them.
void from_json(const Json& j, ServiceStatus& s);

}  // namespace kestrelink
