#pragma once
// Where the programs the Processes seam runs are found. The Windows tools the program runs by name
// (powershell, schtasks, pnputil, icacls, rundll32, net) are taken from the System folder by their
// full path, never from PATH or the current folder: a program of the same name elsewhere must not
// run in their place, least of all in the service, which runs with the highest rights.
//
// Tests put stand-ins of those tools in a folder of their own and name it here, for this process
// alone: an environment variable would let anyone who can set the variables of the service's
// account choose what it runs.
#include <string>

namespace kestrelink::platform {

// The full path of the program `name` (argv[0]): a path as it is; one of the Windows tools from
// the System folder (or the tests' folder below); any other name on PATH alone, never in the
// current folder, with ".exe" added when it has no extension. Throws OsError (ENOENT when none
// is found, EACCES for a folder).
std::wstring find_program(const std::string& name);

// The folder whose <tool>.exe (all tools side by side, powershell too) replaces the System
// folder's tools in later runs of this process; empty: the System folder again.
void set_tool_folder_for_tests(const std::wstring& folder);

}  // namespace kestrelink::platform
