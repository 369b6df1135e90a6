#pragma once
// The bytes of one file for an archive libzip writes, read through the program's own open and
// reads (util/file_open.h) instead of libzip's file layer, which says a failure in numbers of its
// own and names no file. Part of util/zip.
//
//   std::optional<OsError> failed;
//   zip_file_add(za, name, zip_file_source(za, path, *file_facts(path), failed), ZIP_FL_ENC_UTF_8);
//   if (zip_close(za) < 0 && failed) throw *failed;  // "[WinError 32] …: 'path'"
//
// The file is opened when libzip opens the source (while zip_close writes that entry) and closed
// when libzip closes it, so an archive of many files holds one of them open at a time.
#include <zip.h>

#include <optional>
#include <string>

#include "util/errors.h"
#include "util/file.h"

namespace kestrelink {

// A source of the file at `path`, whose size and time `facts` tell (as libzip's own file source
// states them before reading). The first failure to open or read it goes into `failed`, which
// must outlive the archive, unless an earlier one is there; libzip learns of each as a system
// error. nullptr with the archive's error set when libzip cannot make the source.
zip_source_t* zip_file_source(zip_t* za, const std::string& path, const FileFacts& facts,
                              std::optional<OsError>& failed);

// The archive libzip writes, as a new file that takes the place of the file at `place`
// (FileReplacement, util/file.h): made when libzip begins to write, in place once it commits, gone
// when it rolls back or the source is freed unfinished. To libzip it is an archive that is not
// there yet. The first failure goes into `failed`, as above. nullptr with `error` set when libzip
// cannot make the source.
zip_source_t* zip_replacement_source(const FilePlace& place, std::optional<OsError>& failed, zip_error_t* error);

}  // namespace kestrelink
