// Not written for Windows yet: starting a program fails plainly, with a text for the user.
#include "platform/processes.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Processes& native_processes() {
    not_implemented_on_windows("processes");
}

}  // namespace kestrelink::platform
