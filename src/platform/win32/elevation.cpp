// Not written for Windows yet: the program's own elevation fails plainly, with a text for the user.
#include "platform/elevation.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Elevation& native_elevation() {
    not_implemented_on_windows("elevation");
}

}  // namespace kestrelink::platform
