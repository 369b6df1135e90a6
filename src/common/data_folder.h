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
// A folder found in the wrong hands (a link, another owner, rights of others) is never taken
// over: whoever holds it open keeps their rights, and what they put inside keeps its owner. It
// is moved aside by its handle and made anew by the service (FolderHandle's NotOwn::move_aside);
// of its files only those the service itself wrote (owner and rights of the program's own, one
// name) are carried over, so the settings of an earlier version, whose window made the folder,
// survive. The subfolders драйверы and обновления, when there and not the program's own, are
// moved aside the same way. Of the files the service reads or writes, one there that is not its
// own (a link, another owner, rights of others) is removed and never used; but another name an
// administrator gave one of its files (a copy by a hard link) stays, its records read and added
// to, and config.json is never removed: it holds the settings an administrator left, and what the
// start will not read there ends the start, kept as it is (common/config.h).
// Each move is logged as a WARNING the moment it happened (on standard error while logging has
// not started); a later step that throws logs the one warning too before its error passes.
// Throws PermissionError, saying why, when a folder cannot be moved aside or someone else made it
// anew each time (the start is refused and nothing in it is used), OsError when it cannot be made.
#include <string>
#include <vector>

namespace kestrelink {

// The names in the data folder that the program reads or writes.
const std::vector<std::string>& DATA_FILE_NAMES();

namespace platform {
class FolderHandle;
}

// The data folder the last secure_data_folder() made the program's own and holds until the
// process ends (nullptr before): its files are reached through this handle, never through
// DATA_DIR()'s name again (util/held_folder.h).
const platform::FolderHandle* held_data_folder();

// Lets go of the folder the last secure_data_folder() held: names in it are reached by their path
// again. For a process that secures a data folder again after its own was taken away (tests); a
// role holds its folder until it ends.
void let_go_of_data_folder();

// Makes DATA_DIR() the program's own and holds it until the process ends; answers the one warning to log (each folder
// moved aside, its new name, what was carried over and what could not be, and the files removed), or "" when everything
// was in order.
std::string secure_data_folder();

}  // namespace kestrelink
