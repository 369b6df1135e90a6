/*
 * Identifies this computer through the platform layer, with the host name as the fallback for both
 * the shown name and the id.
 */
#include "common/computer.h"

#include "platform/environment.h"
#include "platform/machine.h"
#include "util/errors.h"

namespace kestrelink {

std::string computer_name() {
    const std::string name = platform::env_text("COMPUTERNAME");
    return name.empty() ? platform::machine().host_name() : name;
}

std::string machine_id() {
    auto& m = platform::machine();
    try {
        return m.machine_guid();
    } catch (const OsError&) {
    }
    // A separate try, since the fallback can fail as well.
    try {
        return m.host_name();
    } catch (const OsError&) {
        return "";
    }
}

}  // namespace kestrelink
