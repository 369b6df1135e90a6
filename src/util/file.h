#pragma once
// Whole files: read one, replace one atomically, append to one, and the tail of a text file;
// folders made, files copied, what the system knows of a file and a folder's entries. Paths are
// the program's UTF-8 texts. Every failure throws OsError naming the path (see os_error), except
// tail_file, which answers "" instead. On Windows every failure Windows numbered keeps its number
// and text ("[WinError 32] …: 'path'"): the program's own calls do the work there, as the
// C++ library would say its failures in the C library's English.
//
//   write_file_atomic(path, json_dump(data));  // a reader sees the old file or the new one
//   const std::string text = read_file(path);
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/file_place.h"
#include "util/file_writer.h"

namespace kestrelink {

// Every byte of the file. A folder is an error too (EISDIR), not an empty file.
std::string read_file(const std::string& path);

// read_file for a file of the program's own in its data folder, read by its name: a link, a
// pipe, a device, a folder, a second name or another user's file at the name is refused at once,
// as OpenMode::read_own says (util/file_open.h), and nothing of it is read.
std::string read_own_file(const std::string& path);
std::string read_own_file(const FilePlace& place);

// A file of the program's own (OpenMode::read_own) open to read, with what it held when it was
// measured through that open: its size never comes from the name again, which may lead
// elsewhere by now.
struct MeasuredFile {
    File file;
    unsigned long long size = 0;
};
// nullopt when the file did not open or could not be measured.
std::optional<MeasuredFile> open_own_measured(const std::string& path) noexcept;
std::optional<MeasuredFile> open_own_measured(const FilePlace& place) noexcept;

struct AtomicWrite {
    // The temporary: for a path, its path in the same folder; for a place, its name beside it in
    // the same held folder. Whatever stands there is removed (a link as itself) and the temporary
    // made anew. Empty: a name of its own, "<name>.<random>.tmp", so two writers of one file never
    // share a temporary.
    std::string temporary = {};
    // Only the owner may read and write the new file (it holds a secret): the temporary is made
    // so by the call that creates it (OpenMode::create_owner_only), and keeps it in its place.
    bool owner_only = false;
    // The same for a file the program's roles share (OpenMode::create_roles_only); holds over
    // owner_only.
    bool roles_only = false;
};

// Replaces (or creates) `path` with `bytes`: they are written into a temporary file in the same
// folder, which then takes the place of `path` in one rename, so no reader ever sees a
// half-written file. On every failure the temporary is removed again and `path` stays as it
// was, byte for byte; only a temporary that holds every byte (util/file_writer.h) replaces it.
// Errors name `path`, not the temporary, which is gone by then. The folder must exist.
void write_file_atomic(const std::string& path, std::string_view bytes, const AtomicWrite& how = {});
void write_file_atomic(const FilePlace& place, std::string_view bytes, const AtomicWrite& how = {});

// write_file_atomic for bytes that come in parts (an archive's entry): the temporary is made
// by the constructor, filled by write(), and takes the place of `path` in finish(). Dropped
// unfinished, or failing anywhere, it removes the temporary; `path` stays as it was.
class FileReplacement {
public:
    explicit FileReplacement(const std::string& path, const AtomicWrite& how = {});
    // The file at `place`, its temporary beside it in the same folder.
    explicit FileReplacement(const FilePlace& place, const AtomicWrite& how = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void write(std::string_view bytes);
    // The next write goes to byte `offset` of the new file (util/system_file.h SystemFile::seek):
    // for a writer that goes back to fill in what it learns later (an archive's entry heads).
    void seek(uint64_t offset);
    void finish();

private:
    void start(const std::optional<FilePlace>& fixed, const AtomicWrite& how);
    void drop() noexcept;

    FilePlace place_;
    std::optional<FilePlace> temporary_;
    std::optional<FileWriter> out_;
};

// Whether `name`, a name without its folder, has the form of a temporary that write_file_atomic
// draws for the file named `file` ("<file>.<12 hex digits>.tmp"). Such a temporary outlives its
// writer only when the process was killed while writing: what is found at such a name at a start
// is left over.
bool is_temporary_name(std::string_view name, std::string_view file);

// Puts the finished file `temporary` in the place of `path` in one rename (util/file_replace.h),
// the last step of write_file_atomic. On failure the temporary is removed and OsError naming
// `path` is thrown; `path` stays as it was.
void move_into_place(const std::string& temporary, const std::string& path);
void move_into_place(const FilePlace& temporary, const FilePlace& place);

// Creates the folder that `path` lies in, with its missing parents; an existing one is fine.
void make_parent_folder(const std::string& path);

// Creates the folder `path` with its missing parents; an existing folder is fine, and so is "".
// A file in the way is ENOTDIR. Linux names `path` in the error, Windows the folder it could not
// make.
void make_folders(const std::string& path);

// Copies the file `from` to `to` with its permissions, replacing a file there. The error names
// `from` when it cannot be read, `to` otherwise.
void copy_file(const std::string& from, const std::string& to);

// Copies a file that could not be read as it should aside to `path` + ".bad", before the
// defaults are saved over it: whole, through write_file_atomic, so a failure leaves an older copy
// as it was, or none, and never a part of the file; only the owner may read it. Throws no file
// failure: answers it (its number, and its text without the copy's name, which the caller's
// warning gives), or none when the copy was made.
std::optional<OsError> keep_bad_copy(const std::string& path);
std::optional<OsError> keep_bad_copy(const FilePlace& place);

// Removes the file at `path`: a link there (a junction on Windows) as itself, never what it leads
// to. A folder is never removed: it is an OsError, and it stays. Nothing at `path` is no error.
// Throws OsError naming `path`; for a place, relative to its held folder as every call here
// reaches such a name.
void remove_file(const std::string& path);
void remove_file(const FilePlace& place);
// remove_file for a clean-up whose failure has nothing to add to what the caller reports.
void remove_file_quietly(const std::string& path) noexcept;
void remove_file_quietly(const FilePlace& place) noexcept;

// What the system tells of a file without reading it.
struct FileFacts {
    bool folder = false;
    uint64_t size = 0;
    std::chrono::system_clock::time_point modified;
};
// Of whatever `path` leads to; nullopt when nothing is there (nor a folder on the way). A name
// directly in a held folder is told of as itself: a link there is not followed.
std::optional<FileFacts> file_facts(const std::string& path);
std::optional<FileFacts> file_facts(const FilePlace& place);

struct FolderEntry {
    std::string name;
    bool folder = false;
    bool link = false;  // a link or another reparse point; `folder` tells what it leads to
};
// The entries of the folder `path`, in the order the system lists them, without "." and "..".
std::vector<FolderEntry> list_folder(const std::string& path);

// The folder for temporary files this user's programs share (TMP, TEMP, …, as the system picks
// it); OsError when it is no folder.
std::string temporary_folder();

// Writes `bytes` into a new file "<prefix><12 random hex digits><suffix>" that did not exist
// before (a name already taken is drawn again, so nothing planted there is written through) and
// answers its path. A file that could not be written whole is removed again; the error names it.
std::string write_new_file(const std::string& prefix, const std::string& suffix, std::string_view bytes);

// Adds `bytes` at the end of `path`, creating the file when missing. The bytes have reached the
// file when this returns, so a full disk shows here. What the file held stays in front; an
// append cut short by a full disk may leave a part of `bytes` after it. Only a file of the
// program's own is appended to (util/file_open.h): a link, a second name or another user's file
// at `path` is refused, and nothing is written.
void append_file(const std::string& path, std::string_view bytes);
void append_file(const FilePlace& place, std::string_view bytes);

// The last `lines` lines of a text file, joined by "\n", without a line end after the last;
// every line-break kind of splitlines ends a line, and bytes that are not UTF-8 become U+FFFD.
// At most lines × 300 bytes are read from the end, whatever the file's size, so the first line
// may come back cut. "" when lines <= 0 and on any file error. The file is one of the program's
// own (a log), read as OpenMode::read_own reads: what else stands at the name gives "" at once.
std::string tail_file(const std::string& path, long long lines);
std::string tail_file(const FilePlace& place, long long lines);

}  // namespace kestrelink
