#pragma once
// The print service as a scheduled task: the program registers itself to run with "--service"
// as SYSTEM at every start of the system, together with an inbound firewall rule for itself;
// it tells whether the task exists, starts it, and removes task and rule again.
#include <string>
#include <utility>
#include <vector>

#include "util/own_folder.h"

namespace kestrelink {

inline constexpr const char* TASK_DESCRIPTION = "Kestrelink: сетевые принтеры, поиск и обновления";
inline constexpr const char* RULE_DESCRIPTION = "Печать RAW/LPD, панель и поиск Kestrelink";

// The program's own path and the arguments that go in front of its options (always none here).
// A relaunch is the path, these arguments, then the option, each a separate argument.
std::pair<std::string, std::vector<std::string>> self_cmd();

// Runs a Windows PowerShell script (passed as -EncodedCommand, no time-out) and returns its exit
// code. On a non-zero code the error text (standard error, else standard output, in the OEM code
// page) is logged with its last 1,500 characters and written whole to standard error. A
// powershell that cannot be started at all throws OsError.
int run_ps(const std::string& script);

// True exactly when "schtasks /Query" finds the task. Every failure, a missing schtasks
// included, counts as "not installed".
bool service_installed();

// Registers (or replaces) the task and the firewall rule; with `start`, runs the task when that
// succeeded. Returns the script's exit code. A program on whose way someone who is no
// administrator may change an entry (commands/path_to_program.h: the program, its folder or a
// folder above) is refused: nothing is registered, the entry is named in the log and on standard
// error, and the result is 1.
int install_service(bool start = true);

// Runs the task through "schtasks /Run"; returns schtasks' exit code. Throws OsError when
// schtasks cannot be started.
int start_service();

// Closes the shared folders its settings in the data folder `data` name (their failure is logged,
// not raised; none when the role could not hold its data folder: nullptr), then stops and removes
// the task and the firewall rule. Returns the script's exit code.
int uninstall_service(const OwnFolder* data);

}  // namespace kestrelink
