#include "platform/linux/machine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/seam.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink::platform {

std::string LinuxMachine::machine_guid() {
    int fd = ::open(id_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw os_error(errno, id_path_);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    int read_error = errno;
    ::close(fd);
    if (n < 0) throw os_error(read_error, id_path_);
    std::string id = strip(text);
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
