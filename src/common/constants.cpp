#include "common/constants.h"

#include <cstdlib>

#include "util/conversions.h"

namespace kestrelink {

namespace {

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

bool is_local_ip(const std::string& ip) {
    for (const char* l : LOCAL_IPS) {
        if (ip == l) return true;
    }
    return false;
}

int discovery_port() {
    const char* v = std::getenv("KESTRELINK_DISCOVERY_PORT");
    if (v && *v) {
        long long p = to_int(std::string(v));
        if (p > 0 && p < 65536) return static_cast<int>(p);
    }
    return DISCOVERY_PORT;
}

std::string DATA_DIR() {
    std::string dir = env_or_empty("KESTRELINK_DIR");
    if (!dir.empty()) return dir;
    std::string program_data = env_or_empty("ProgramData");
    // C:\ProgramData has no meaning here; the system's folder for program state stands in.
    if (program_data.empty()) program_data = "/var/lib";
    return program_data + "/" + APP;
}

std::string CONFIG_PATH() {
    return DATA_DIR() + "/config.json";
}
std::string LOG_PATH() {
    return DATA_DIR() + "/kestrelink.log";
}
std::string JOBS_PATH() {
    return DATA_DIR() + "/jobs.jsonl";
}
std::string DRIVERS_DIR() {
    return DATA_DIR() + "/драйверы";
}

}  // namespace kestrelink
