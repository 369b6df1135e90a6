#pragma once
// One print job as the journal (jobs.jsonl), the status and the panel page show it.
//
//   json_dump(to_json(job))   // {"t": "05.03.2026 14:07:09", "printer": "Кухня", "proto": "RAW", ...}
//   json_parse(line).get<JobRecord>()   // throws LookupError / TypeError for a line that is no record
#include <cstdint>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct JobRecord {
    std::string t;        // local time of recording, "%d.%m.%Y %H:%M:%S"
    std::string printer;  // the display name at that moment: the title when set, else the Windows name
    std::string proto;    // "RAW" or "LPD"
    std::string peer;     // the client's address as the print server gave it
    uint64_t size = 0;    // bytes of the job's data
    bool ok = false;      // the spooler took the job
    std::string info;     // "задание №" and the spooler's job number, or the error's text

    bool operator==(const JobRecord&) const = default;
};

// The seven keys in this order: t, printer, proto, peer, size, ok, info.
Json to_json(const JobRecord& job);
// Every key must be there with a value of its kind; other keys are ignored.
void from_json(const Json& j, JobRecord& job);

}  // namespace kestrelink
