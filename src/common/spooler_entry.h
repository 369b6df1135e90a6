#pragma once
// One Windows printer as the spooler reports it; inside the status snapshot the first eight keys
// of every printer (common/printer_entry.h).
#include <cstdint>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct SpoolerEntry {
    std::string name;
    std::string port;
    std::string driver;
    uint32_t status = 0;
    bool offline_attr = false;
    uint32_t jobs = 0;
    bool virtual_ = false;  // "virtual" in JSON
    bool network = false;

    bool operator==(const SpoolerEntry&) const = default;
};

// The eight keys in their order: name, port, driver, status, offline_attr, jobs, virtual, network.
Json to_json(const SpoolerEntry& p);
// Every key must be there with a value of its kind (common/record_fields.h); status and jobs
// whole numbers from 0 that fit 32 bits.
void from_json(const Json& j, SpoolerEntry& p);

}  // namespace kestrelink
