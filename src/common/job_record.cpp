/*
 * Converts a print job's record to JSON and back, strictly: a bad field makes the reading throw.
 */
#include "common/job_record.h"

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const JobRecord& job) {
    return Json{{"t", job.t},       {"printer", job.printer}, {"proto", job.proto}, {"peer", job.peer},
                {"size", job.size}, {"ok", job.ok},           {"info", job.info}};
}

void from_json(const Json& j, JobRecord& job) {
    // The new record is complete before it is assigned, so a field that throws leaves `job` as it
    // was.
    job = JobRecord{.t = text_field(j, "t"),
                    .printer = text_field(j, "printer"),
                    .proto = text_field(j, "proto"),
                    .peer = text_field(j, "peer"),
                    .size = count_field(j, "size"),
                    .ok = flag_field(j, "ok"),
                    .info = text_field(j, "info")};
}

}  // namespace kestrelink
