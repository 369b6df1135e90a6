// Not written for Windows yet: the program's own spooler fails plainly, with a text for the user.
#include "platform/spooler.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

Spooler& native_spooler() {
    not_implemented_on_windows("spooler");
}

}  // namespace kestrelink::platform
