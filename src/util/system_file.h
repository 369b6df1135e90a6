#pragma once
// The few calls on a file the program writes that each system makes in its own way, through the
// system's handle (a descriptor on Linux, a HANDLE on Windows): open, write every byte, measure,
// close. FileWriter (util/file_writer.h) is built on them; code that holds a handle of its own
// (platform/folder_handle.h's files) writes through write_every_byte, so a write is checked the
// same way everywhere. Failures throw OsError naming `subject`: "[Errno 28] No space left on
// device: 'subject'" on Linux, "[WinError 112] <Windows' own text>: 'subject'" on Windows.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/errors.h"
#include "util/file_open.h"

namespace kestrelink {

#ifdef _WIN32
using SystemFile = void*;  // HANDLE
#else
using SystemFile = int;
#endif

// `path` opened for writing as `mode` says (OpenMode::write, append or create_new), with the
// sharing and the refusals of open_file. Throws as open_file does, naming `subject`.
SystemFile open_system_file(const std::string& path, OpenMode mode, std::string_view subject);

// Writes all of `bytes` at the file's position (its end, for a file opened to append), as many
// calls as it takes. A write the system refuses throws its error; a write that makes no progress
// is a full disk (ENOSPC; ERROR_DISK_FULL on Windows), as nothing else leaves room for none.
void write_every_byte(SystemFile f, std::string_view bytes, std::string_view subject);

// write_every_byte for a writer that loses what cannot be written and goes on (a log on a full
// disk): false on any failure. On Linux a file opened to append takes what fits in one call
// whole, so one record never mixes with another process's.
bool write_every_byte_or_lose(SystemFile f, std::string_view bytes) noexcept;

// The file's size as the system knows it now, through the handle.
uint64_t system_file_size(SystemFile f, std::string_view subject);

// Closes the handle; a close the system refuses throws (the handle is gone all the same).
void close_system_file(SystemFile f, std::string_view subject);
void close_system_file_quietly(SystemFile f) noexcept;

// The error of a file that holds fewer bytes than were written to it: a full disk whose last
// writes a lower layer took and then lost.
OsError short_file_error(std::string_view subject);

}  // namespace kestrelink
