/*
 * Leaves the environment untouched, so the system's Tcl and Tk search applies.
 */
#include "tk/script_folders.h"

namespace kestrelink::tk {

void use_script_folders() {}

}  // namespace kestrelink::tk
