// Not written for Windows yet: the program's own console fails plainly, with a text for the user.
#include "platform/console.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Console& native_console() {
    not_implemented_on_windows("console");
}

}  // namespace kestrelink::platform
