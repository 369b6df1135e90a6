#pragma once
// The data folder as the service's own. %ProgramData% lets every user make folders and files,
// and a user who made Kestrelink there first (the window of an earlier version did) could put a
// config.json of theirs in it, or links where the service writes. So every role that runs with
// the highest rights makes the folder its own before it reads or writes anything there:
//
//   const std::string warning = secure_data_folder();  // before logging starts
//   platform::setup_logging(LOG_PATH());
//   if (!warning.empty()) log_warning("{}", warning);
//
// A folder found in the wrong hands is taken over rather than refused: that is the honest case
// of an earlier version, whose files the service itself wrote. What the service would read or
// write there and that is not its own (a link, another owner, rights of others, a second name)
// is removed and never used; the subfolders драйверы and обновления, when there, are taken over
// too. Throws OsError or PermissionError when the folder cannot be made the service's own.
#include <string>
#include <vector>

namespace kestrelink {

// The names in the data folder that the program reads or writes.
const std::vector<std::string>& DATA_FILE_NAMES();

// Makes DATA_DIR() the program's own; answers the one warning to log (naming the folder and what
// was set right), or "" when everything was in order.
std::string secure_data_folder();

}  // namespace kestrelink
