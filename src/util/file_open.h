#pragma once
// The one way this program opens a file or turns a path text into a path: from the UTF-8 text
// every path is held in. On Windows the name reaches the system as UTF-16, so "драйверы" or
// "окно.json" stay what they are; a narrow std::fopen, a file stream or
// std::filesystem::path(std::string) would read the text in the ANSI code page there and make
// another name. Exclusive creation is exclusive on every system: an existing name (a file, a
// folder, a link planted there) is an error and its bytes stay untouched.
//
// A file is written by its name only when it is one of the program's own (see refuse_foreign_file):
// a role with the highest rights writes in a folder that someone else may have put at its path
// (a race lost at the start), and whatever stands at a name there must never lead its bytes into
// a file of the system's or of another user. So a link at the name is never followed, and a file
// found there is refused unless it is this process's own, before a byte is written or cut.
// The program reads its own files there the same way (OpenMode::read_own), so that no link, pipe
// or another's file at a name there can lead a read of the highest rights to a file its caller
// may not read, or hold the reader for ever.
//
//   File f = open_file(path, OpenMode::create_new);  // throws OsError naming the path
//   catch (const OsError& e) { if (e.code == EEXIST) … }  // Windows: "[WinError 80] …: 'path'"
//   for (const auto& e : std::filesystem::directory_iterator(path_from_utf8(dir)))
//       names.push_back(utf8_of(e.path().filename()));
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/file_place.h"

namespace kestrelink {

enum class OpenMode {
    read,        // an existing file, from its first byte, wherever its name leads: a file the
                 // program is given (a choice file an administrator names, a system file)
    read_own,    // an existing file of the program's own (one it wrote, in its data folder), from
                 // its first byte: refused unless it is one (see refuse_foreign_file), where a
                 // file of the system's counts too, so that the window reads the service's log
    write,       // created, or emptied when it exists and is the program's own
    append,      // created when missing; every write goes to the end of the program's own file
    create_new,  // created; a name that exists is an error (EEXIST)
    // Every file these modes make gets its mode whole, whatever the umask: readable by all, to be
    // changed by its owner alone (Linux: 0644; Windows: the rights its folder gives, the program's
    // own folders giving Users read only).
    // create_new for a file that holds a secret: only its owner may read or write it from the call
    // that creates it on (Linux: mode 0600, whatever the umask; Windows: owner this process's user
    // and a protected DACL giving that user, SYSTEM and Administrators full control, nothing
    // inherited). A file narrowed later would leave whoever opened it meanwhile reading it.
    create_owner_only,
    // create_owner_only for a file the program's roles share and no user may open (config.json
    // on Windows): an administrator's process gives it to Administrators there
    // (util/win32/owner_only_rights.h), so that the service and an administrator's commands take
    // each other's file as their own. Linux: mode 0600, as create_owner_only.
    create_roles_only,
    // append for a file that only its owner may open: made when missing with create_owner_only's
    // rights, in the call that makes it; an existing file of the program's own is appended to
    // as it is (its rights are its maker's to set).
    append_owner_only,
};

// Binary in every mode: no line ends are translated. nullptr on failure, with errno telling why.
std::FILE* open_utf8(const std::string& path, OpenMode mode) noexcept;
// The same for a place (util/file_place.h).
std::FILE* open_utf8(const FilePlace& place, OpenMode mode) noexcept;

struct CloseFile {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// open_utf8 that throws OsError naming the path, with the errno value in `code`. What Windows
// refused keeps Windows' number and text ("[WinError 2] <the system's message>: 'path'"), as every
// other Windows failure does; a folder is EISDIR there too, under the number Windows gave it.
File open_file(const std::string& path, OpenMode mode);
// The same for a place; errors name its subject.
File open_file(const FilePlace& place, OpenMode mode);

// The error number of the call on a file that just failed (open_utf8, a read, write or close),
// EIO when it set none: the C library need not set one on every failure. Set errno to 0 before
// the call. On Windows open_utf8 turns the system's own error into errno wherever it bypasses
// the C library, and the C library does the same for its reads and writes, so one number serves
// callers that test it; only open_file keeps Windows' own number for the reader.
int last_errno() noexcept;

// Refuses the file open as `file` (a descriptor on Linux, a HANDLE on Windows), which was opened
// by a name without following a link, unless the program may write into it by that name: a
// regular file (no folder, device or pipe), no link, with no second name, whose owner is this
// process's user (on Windows Administrators or SYSTEM too, whom no user can give a file to), and
// that nobody else may change (Linux: no write bit for group or others; Windows: no entry of its
// DACL lets anyone but its owner, SYSTEM, Administrators or this process's user write it, change
// its rights or owner or remove it). Anything else at a name the program writes by was put there
// by someone else, or lets someone else choose what it holds: a link, a second name of a file
// elsewhere, a file of another user, a file others may change. Only a file opened through a folder the
// role holds (`held`; util/own_folder.h) may have a second name: nobody but an administrator adds names there,
// and one who keeps a copy by a hard link (`ln config.json backup.json`) left the program's own
// file, whose other name a save (a new file renamed over the name) leaves as it was. Throws
// OsError naming `path`, which the file was opened by: ELOOP for a
// link, EMLINK for a second name, EPERM for another owner or others' rights to change it, EISDIR
// for a folder, EINVAL for any
// other file that is no regular one (a pipe, a device); on Windows under a Windows number of that
// meaning. The write and append modes of the opens above refuse such a file the same way
// (open_utf8 with errno set), before anything is written; OpenMode::read_own before anything is
// read, and it takes a file of the system's (root's on Linux) as the program's own too: no user
// can give one a file, and a role without the highest rights reads what the service wrote. A pipe
// at the name never holds the open: it is refused at once.
#ifdef _WIN32
void refuse_foreign_file(void* file, std::string_view path, bool held);
#else
void refuse_foreign_file(int file, std::string_view path, bool held);
#endif

// Moves the position of `f` to byte `offset` from the start, also past 2 GiB. false on failure.
bool seek_file(std::FILE* f, long long offset) noexcept;

// What the file open as `f` holds now, asked through its handle (never by its name again, which
// may lead elsewhere by now); false on failure.
bool measure_file(std::FILE* f, unsigned long long& size) noexcept;

// How many names the file open as `f` has (its hard links), asked through its handle; false on
// failure.
bool count_names(std::FILE* f, unsigned long long& names) noexcept;

// Reads up to `size` bytes of `f` into `into`: how many came, 0 only at the end of the file. A
// read that fails throws OsError naming `path`, on Windows in Windows' number and words (a part
// of the file another program has locked: "[WinError 33] …"). For a file read piece by piece
// by code that is not ours (libzip), which would otherwise say the failure its own way.
size_t read_some(std::FILE* f, char* into, size_t size, const std::string& path);

// The path a UTF-8 text names (on Linux its bytes as they are), and the UTF-8 text of a path.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);

}  // namespace kestrelink
