#pragma once
// The status snapshot that GET /api/status gives the window on this computer: 13 keys, always
// present, in the order of the fields below (a service older than shared folders sent no
// "folders").
//
//   json_dump(to_json(status))                      // the reply's body
//   json_parse(body).get<ServiceStatus>()           // strict, as the service's tests read it
//   read_status_leniently(json_parse(body))         // as the window reads any service's reply
#include <optional>
#include <string>
#include <vector>

#include "common/adapter_entry.h"
#include "common/folder_entries.h"
#include "common/job_record.h"
#include "common/printer_entry.h"
#include "common/shown_settings.h"
#include "common/update_state.h"
#include "util/json.h"

namespace kestrelink {

struct ServiceStatus {
    std::string version;
    std::string host;     // the host name, asked anew for every snapshot
    std::string host_id;  // the machine id
    std::vector<AdapterEntry> adapters;
    std::vector<PrinterEntry> printers;  // in the spooler's order
    std::vector<JobRecord> jobs;         // the newest first
    bool lpd = false;                    // the LPD listener is open
    ShownSettings settings;
    UpdateState update;
    // None only as read from a service older than shared folders, which sends no such key; the
    // JSON form then lacks it too.
    std::optional<std::vector<SharedFolderEntry>> folders = std::vector<SharedFolderEntry>{};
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
