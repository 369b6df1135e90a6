#pragma once
// Whole files: read one, replace one atomically, append to one, and the tail of a text file.
// Paths are the program's UTF-8 texts. Every failure throws OsError naming the path (see
// os_error), except tail_file, which answers "" instead.
//
//   write_file_atomic(path, json_dump(data));  // a reader sees the old file or the new one
//   const std::string text = read_file(path);
#include <string>
#include <string_view>

namespace kestrelink {

// Every byte of the file. A folder is an error too (EISDIR), not an empty file.
std::string read_file(const std::string& path);

// Replaces (or creates) `path` with `bytes`: they are written into a temporary file in the same
// folder, which then takes the place of `path` in one rename, so no reader ever sees a
// half-written file. The temporary gets a name of its own ("<name>.<random>.tmp") unless
// `temporary` names one (in the same folder; a file there is overwritten). On every failure
// the temporary is removed again and `path` stays as it was. The folder must exist.
void write_file_atomic(const std::string& path, std::string_view bytes, const std::string& temporary = {});

// Writes `bytes` into a new file "<prefix><12 random hex digits><suffix>" that did not exist
// before (a name already taken is drawn again, so nothing planted there is written through) and
// answers its path. A failed write leaves the file behind; its path is in the error.
std::string write_new_file(const std::string& prefix, const std::string& suffix, std::string_view bytes);

// Adds `bytes` at the end of `path`, creating the file when missing. The bytes have reached the
// file when this returns, so a full disk shows here.
void append_file(const std::string& path, std::string_view bytes);

// The last `lines` lines of a text file, joined by "\n", without a line end after the last;
// every line-break kind of splitlines ends a line, and bytes that are not UTF-8 become U+FFFD.
// At most lines × 300 bytes are read from the end, whatever the file's size, so the first line
// may come back cut. "" when lines <= 0 and on any file error.
std::string tail_file(const std::string& path, long long lines);

}  // namespace kestrelink
