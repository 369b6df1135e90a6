#pragma once
// Where Tcl and Tk find their script libraries. On Windows the program carries them as the
// folders "tcl" and "tk" beside its executable, and TCL_LIBRARY and TK_LIBRARY name them, so
// that a Tcl installed elsewhere on the computer (or its variables left in the environment)
// never takes their place; elsewhere the system's Tcl and Tk know their own.
namespace kestrelink::tk {

// Sets what the first interpreter needs; before Tcl starts. Throws OsError.
void use_script_folders();

}  // namespace kestrelink::tk
