#include "platform/shell.h"

#include "platform/processes.h"
#include "util/lasting.h"

namespace kestrelink::platform {

namespace {

// The desktop's own opener, started detached: it may keep running as long as the file manager
// or viewer it starts.
class LinuxShell : public Shell {
public:
    void open(const std::string& path) override { processes().start_detached({"xdg-open", path}); }
};

}  // namespace

Shell& native_shell() {
    static Lasting<LinuxShell> s;
    return s.get();
}

}  // namespace kestrelink::platform
