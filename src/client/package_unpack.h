#pragma once
// Unpacking a driver package that another computer sent, in the elevated job process, into a
// folder made for it alone. Nothing in the archive is trusted:
//
//   const ZipReader zip(stream, url, limits.directory);  // its table of contents bounded first
//   unpack_package(zip, folder, x_inf);                  // checks everything, then writes
//
// Before anything is written, in this order: declared sizes above `limits.unpacked` in all →
// RuntimeError "пакет драйвера слишком большой"; the first entry whose name, joined to the
// folder's path text by Windows rules and normalised, does not lie strictly inside the folder,
// or one of whose names means something else on Windows (a device such as "nul.inf", a stream
// "x.inf:s", a name ending in a dot or a blank, a control character: windows_ordinary_name) →
// RuntimeError "в пакете драйвера недопустимый путь"; an entry more than 32 folders deep →
// RuntimeError "в пакете драйвера папки вложены глубже 32 уровней"; an .inf name (from the
// server's header) that is not such a plain file name inside the folder → the invalid path error.
// So a refused archive leaves the folder as it was.
//
// Then every entry in archive order: names split at "/" and "\", a folder entry (a name that
// ends with either) makes folders, a file entry replaces whatever file had its name, always as
// a new regular file. A link below the folder fails with OsError ELOOP and is never followed.
// An entry that yields more bytes than it declared stops the unpacking with "пакет драйвера
// слишком большой"; a file system failure is an OsError. What was written before a failure
// stays: the caller removes the folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/folder_handle.h"
#include "util/zip.h"

namespace kestrelink {

extern const char* const PACKAGE_TOO_BIG;

struct PackageLimits {
    uint64_t body = uint64_t{2} << 30;      // bytes downloaded
    uint64_t unpacked = uint64_t{4} << 30;  // declared sizes of all entries
    ZipLimits directory;                    // the table of contents, read before anything else
};

void unpack_package(const ZipReader& zip, const platform::FolderHandle& folder, const std::string& inf,
                    const PackageLimits& limits = {});

}  // namespace kestrelink
