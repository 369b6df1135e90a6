#include "tk/script_folders.h"

#include "platform/environment.h"
#include "platform/self.h"
#include "util/file_open.h"

namespace kestrelink::tk {

void use_script_folders() {
    // The program's own folder, whatever a test makes the program believe about its path.
    const auto folder = path_from_utf8(platform::native_self().executable_path()).parent_path();
    platform::set_env_text("TCL_LIBRARY", utf8_of(folder / "tcl"));
    platform::set_env_text("TK_LIBRARY", utf8_of(folder / "tk"));
}

}  // namespace kestrelink::tk
