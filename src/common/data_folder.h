#pragma once
// The data folder as the service's own. %ProgramData% lets every user make folders and files,
// and a user who made Kestrelink there first (the window of an earlier version did) could put a
// config.json of theirs in it, or links where the service writes. So every role that runs with
// the highest rights makes the folder its own before it reads or writes anything there:
//
//   SecuredDataFolder data = secure_data_folder();  // before logging starts
//   platform::setup_logging(data.folder.files(), LOG_FILE);
//   if (!data.warning.empty()) log_warning("{}", data.warning);
//   // the role keeps data.folder to its end and passes data.folder.files() to what reaches its files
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

#include "platform/folder_handle.h"

namespace kestrelink {

// The names in the data folder that the program reads or writes.
const std::vector<std::string>& DATA_FILE_NAMES();

// The data folder made the program's own, held open, and the one warning to log (each folder
// moved aside, its new name, what was carried over and what could not be, and the files removed),
// or "" when everything was in order. The role keeps `folder` from its start to its end and
// reaches every file of its own in it through `folder.files()` (util/own_folder.h), never through
// DATA_DIR()'s name again: a user may put something else there meanwhile.
struct SecuredDataFolder {
    platform::FolderHandle folder;
    std::string warning;
};

// Makes DATA_DIR() the program's own and answers it held.
SecuredDataFolder secure_data_folder();

}  // namespace kestrelink
