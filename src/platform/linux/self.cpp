/*
 * Finds the running program's own file by reading the link the kernel keeps under /proc.
 */
#include "platform/self.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/errors.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

class LinuxSelf : public Self {
public:
    std::string executable_path() override {
        std::vector<char> buf(4096);
        for (;;) {
            ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
            if (n < 0) throw os_error(errno, "/proc/self/exe");
            // readlink cuts a long target silently, so only a count below the buffer size proves
            // the path whole: 4096 of 4096 tries again with 8192.
            if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
            buf.resize(buf.size() * 2);
        }
    }
};

}  // namespace

Self& native_self() {
    static Lasting<LinuxSelf> s;
    return s.get();
}

}  // namespace kestrelink::platform
