#include "platform/linux/machine.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "util/errors.h"
#include "util/file.h"
#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink::platform {

std::string LinuxMachine::machine_guid() {
    std::string id = strip(read_file(id_path_));
    // An empty id file is an uninitialised system; every such computer would share one id.
    if (id.empty()) throw os_error(ENOENT, id_path_);
    return id;
}

std::string LinuxMachine::host_name() {
    char buf[HOST_NAME_MAX + 1] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) throw os_error(errno);
    return buf;
}

Machine& native_machine() {
    static Lasting<LinuxMachine> m;
    return m.get();
}

}  // namespace kestrelink::platform
