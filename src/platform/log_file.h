#pragma once
// The program's rotating log file. Several processes of the program (the service, the elevated
// commands) may write and rotate the same file at once: records never mix, none is lost, and a
// process that finds the file rotated by another writes on into the new one. Records end in
// CR LF; a record that would take the file to LOG_FILE_LIMIT bytes or past it first moves the
// file to ".1" (".1" to ".2" ... up to LOG_FILE_BACKUPS, the oldest dropped).
#include <cstddef>
#include <memory>
#include <string>

#include "util/log.h"
#include "util/own_folder.h"

namespace kestrelink::platform {

inline constexpr size_t LOG_FILE_LIMIT = 2'000'000;
inline constexpr int LOG_FILE_BACKUPS = 5;

// The rotating file at `path`, its folder created when missing: a log in a folder of the user's
// own (the window's). Throws OsError.
std::unique_ptr<LogSink> open_log_file(const std::string& path);
// The rotating file `name` in the folder object `folder` (a handle of its own on it): every
// record, rotation and the writers' lock go through it, whatever stands at the folder's path
// later.
std::unique_ptr<LogSink> open_log_file(const OwnFolder& folder, const std::string& name);

// Sends every later record to the rotating file at `path`, or `name` in `folder`, and, when
// `console`, a copy to standard output (see start_logging). Errors reach the caller.
void setup_logging(const std::string& path, bool console = true);
void setup_logging(const OwnFolder& folder, const std::string& name, bool console = true);

}  // namespace kestrelink::platform
