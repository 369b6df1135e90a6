#pragma once
// The one way a file takes the place of another: `from` is renamed to `to` in one step, replacing
// a file there, so that whoever opens `to` finds the old file or the new one. Whoever has the old
// file open keeps reading (or appending to) it, nameless now, until they close it. Both names are
// the program's UTF-8 texts on one volume; write_file_atomic, the archive writer, the updater and
// the rotation of the journal and the log all replace files through here.
//
// On Linux this is rename(2). On Windows a file that is open can be replaced only where every
// handle to it shares deletion, as every open of this program does (util/file_open.h), and only
// by the POSIX rename of Windows 10 1709 and later, taken where the system and the file system
// have it. Elsewhere (older Windows, FAT, network shares, and Wine 8, which has neither that
// rename nor any other onto an open file) a rename onto an open file is refused: a holder that
// closes it within some 60 ms is waited for, and one that keeps it open longer has it moved aside
// to a name of its own ("<to>.<random>.old", gone with the holder's last handle) before the new
// file goes in, so that `to` is missing for the moment between the two renames. A holder that
// does not share deletion is waited for alike, and then the replacement fails (EACCES).
//
//   if (!replace_file(name(i), name(i + 1))) return false;  // errno tells why
//   replace_file_or_throw(temporary, path);                 // OsError naming `path`
#include <string>

#include "util/file_place.h"

namespace kestrelink {

// true when the file at `from` is now at `to`. false with errno telling why (EACCES for a target
// held open without shared deletion, EISDIR or EACCES for a folder, ENOENT for a missing source or
// folder), and then both names lead where they led before.
bool replace_file(const std::string& from, const std::string& to) noexcept;

// replace_file for callers that report the failure: OsError naming `to`, with the errno value
// above in `code`, on Windows in Windows' own words ("[WinError 32] …"), on Linux as os_error
// says it ("[Errno 13] …").
void replace_file_or_throw(const std::string& from, const std::string& to);

// The same for places (util/file_place.h); errors name the target's subject.
bool replace_file(const FilePlace& from, const FilePlace& to) noexcept;
void replace_file_or_throw(const FilePlace& from, const FilePlace& to);

// replace_file and replace_file_or_throw without the wait for a holder of `to`: a target held
// open is moved aside at once where its holder shares deletion, and refused at once where it
// does not (Windows; on Linux these are the same calls). For a caller that must not wait on
// another program's open file, and tries again later itself: the rotations of the journal and
// the log, which a reader that does not share deletion may refuse for as long as it likes.
bool replace_file_now(const FilePlace& from, const FilePlace& to) noexcept;
void replace_file_now_or_throw(const FilePlace& from, const FilePlace& to);

}  // namespace kestrelink
