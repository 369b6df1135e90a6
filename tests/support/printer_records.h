#pragma once
// The records of printers, discovery and installation as tests build them: one printer of
// another computer, the answer to a probe, an installation's admin job and a journal's job.
// Every builder gives a whole record that a real producer could have written; a test changes
// the fields its case is about.
//
//   AdminJob job = test::install_job();  // "Склад" at 10.0.0.5:9101 on KASSA-1
//   job.title = "Касса";
#include <string>

#include "common/admin_job.h"
#include "common/discovery_reply.h"
#include "common/job_record.h"
#include "common/remote_printer_entry.h"

namespace kestrelink::test {

// A printer another computer offers.
inline RemotePrinterEntry remote_printer(const std::string& name = "Кухня", long long port = 9101) {
    return RemotePrinterEntry{.name = name,
                              .system_name = "POS-80",
                              .driver = "POS-80 Printer",
                              .port = port,
                              .queue = "kitchen",
                              .status = "готов",
                              .kind = "receipt",
                              .driver_shared = true};
}

// The answer of a service to a probe, offering one printer and no folder.
inline DiscoveryReply discovery_reply(const std::string& host, const std::string& id, long long panel) {
    return DiscoveryReply{.host = host, .host_id = id, .version = "1.3.4", .panel = panel, .n = 1, .f = 0};
}

// The install form with the keys every installation needs.
inline AdminJob install_job() {
    return AdminJob{.ip = "10.0.0.5", .port = 9101, .name = "Склад", .host = "KASSA-1"};
}

// A job the journal holds: taken, `size` bytes, its spooler number being `size` too.
inline JobRecord job_record(uint64_t size, const std::string& printer = "Кухня") {
    return JobRecord{.t = "01.02.2026 10:00:00",
                     .printer = printer,
                     .proto = "RAW",
                     .peer = "10.0.0.1",
                     .size = size,
                     .ok = true,
                     .info = "задание №" + std::to_string(size)};
}

}  // namespace kestrelink::test
