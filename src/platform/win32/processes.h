#pragma once
// The Windows tools the program runs by name (powershell, schtasks, pnputil, icacls, rundll32,
// net) are taken from the System folder by their full path, never from PATH or the current
// folder: a program of the same name elsewhere must not run in their place, least of all in the
// service, which runs with the highest rights.
//
// Tests put stand-ins of those tools in a folder of their own and name it here, for this process
// alone: an environment variable would let anyone who can set the variables of the service's
// account choose what it runs.
#include <string>

namespace kestrelink::platform {

// The folder whose <tool>.exe (all tools side by side, powershell too) replaces the System
// folder's tools in later runs of this process; empty: the System folder again.
void set_tool_folder_for_tests(const std::wstring& folder);

}  // namespace kestrelink::platform
