// Not written for Windows yet: the program's own shell fails plainly, with a text for the user.
#include "platform/shell.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Shell& native_shell() {
    not_implemented_on_windows("shell");
}

}  // namespace kestrelink::platform
