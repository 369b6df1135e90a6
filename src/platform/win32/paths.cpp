// Not written for Windows yet: the program's own paths fail plainly, with a text for the user.
#include "platform/paths.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Paths& native_paths() {
    not_implemented_on_windows("paths");
}

}  // namespace kestrelink::platform
