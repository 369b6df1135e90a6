#pragma once
// The program's entry: the first argument chooses the role; errors that escape a role go to
// crash.log and end the process with 3.
#include <exception>
#include <string>
#include <vector>

#include "app/service_log.h"

namespace kestrelink {

// Runs the role that `args` (the arguments after the program's path) choose and returns its
// exit code. Errors the role does not handle reach the caller.
// A role with the highest rights holds its data folder in `role`.
int main_role(const std::vector<std::string>& args, RoleFolder& role);

// Appends the entry for `error` to crash.log: in the data folder, else in the folder Kestrelink
// under LOCALAPPDATA (TEMP, then the current folder, when that is not set). A role with the
// highest rights writes only into a folder and a file of the program's own, reached by their
// handles; where the fallback is not, the entry is written nowhere (the caller shows it on
// standard error). A role that holds its data folder (`data`) writes there through that handle.
// `argv` is the whole argument list, the program's path first. Never fails.
void _crash_log(const std::vector<std::string>& argv, const std::exception_ptr& error,
                const platform::FolderHandle* data = nullptr) noexcept;

// The whole process: console set-up, the role, the crash log. Returns the exit code.
int run_process(int argc, char** argv);

}  // namespace kestrelink
