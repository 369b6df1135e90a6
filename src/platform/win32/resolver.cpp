// Not written for Windows yet: the program's own resolver fails plainly, with a text for the user.
#include "platform/resolver.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Resolver& native_resolver() {
    not_implemented_on_windows("resolver");
}

}  // namespace kestrelink::platform
