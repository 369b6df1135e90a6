// Not written for Windows yet: the program's own adapters fails plainly, with a text for the user.
#include "platform/adapters.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

AdaptersSource& native_adapters_source() {
    not_implemented_on_windows("adapters");
}

}  // namespace kestrelink::platform
