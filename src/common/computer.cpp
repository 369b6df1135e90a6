#include "common/computer.h"

#include <cstdlib>

#include "platform/machine.h"
#include "util/errors.h"

namespace kestrelink {

std::string computer_name() {
    const char* v = std::getenv("COMPUTERNAME");
    if (v && *v) return v;
    return platform::machine().host_name();
}

std::string machine_id() {
    auto& m = platform::machine();
    try {
        return m.machine_guid();
    } catch (const OsError&) {
    }
    try {
        return m.host_name();
    } catch (const OsError&) {
        return "";
    }
}

}  // namespace kestrelink
