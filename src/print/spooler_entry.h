#pragma once
// One Windows printer as the spooler reports it.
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

}  // namespace kestrelink
