#pragma once
// Files and folders the program makes get their mode whole, whatever the umask it was started
// with: a service started under umask 000 would otherwise leave its settings and journal open to
// every user's changes, and one started under 077 a log that the window cannot read. The mode
// goes into the creating call, so there is no moment in which the new entry allows more than it
// should (a umask only ever takes bits away), and is then set whole through the descriptor the
// call gave, never by the name again. Part of util, for util's file calls and the platform's.
#include <sys/types.h>

#include <string_view>

namespace kestrelink {

// The mode of every file the program makes that others may read (config.json, the journal, the
// log, the temporaries that become them): nobody but its owner may change it.
inline constexpr mode_t OWN_FILE_MODE = 0644;
// The same for a folder.
inline constexpr mode_t OWN_FOLDER_MODE = 0755;

// openat(folder, name, flags, mode), where a file that this call makes gets `mode` whole; an
// existing one keeps its own. -1 with errno telling why on failure (nothing made is left behind
// then only when the mode could not be set, which the caller is told by the errno).
int open_whole(int folder, const char* name, int flags, mode_t mode) noexcept;

// mkdirat(folder, name, mode), the folder made getting `mode` whole; -1 with errno on failure,
// EEXIST when something stands at the name already.
int make_folder_whole(int folder, const char* name, mode_t mode) noexcept;

// The lock file `name` in `folder`, opened for reading and writing and made 0600 if it is new: a
// file only the program's account may open, so that no other user can take its locks. Not
// blocking on a pipe planted at the name. An OsError naming `path` when it cannot be opened, is
// none of the program's own (util/file_open.h) or others may read it (they could lock it too).
int open_owner_only(int folder, const char* name, std::string_view path);

}  // namespace kestrelink
