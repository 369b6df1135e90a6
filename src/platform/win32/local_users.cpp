// Not written for Windows yet: the program's own local_users fails plainly, with a text for the user.
#include "platform/local_users.h"
#include "util/win32/not_implemented.h"

namespace kestrelink::platform {

LocalUsers& native_local_users() {
    not_implemented_on_windows("local_users");
}

}  // namespace kestrelink::platform
