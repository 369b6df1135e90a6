// Not written for Windows yet: the program's own drives fails plainly, with a text for the user.
#include "platform/drives.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Drives& native_drives() {
    not_implemented_on_windows("drives");
}

}  // namespace kestrelink::platform
