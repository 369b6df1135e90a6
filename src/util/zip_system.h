#pragma once
// What util/zip needs of the system beneath libzip: the meaning of a system error number libzip
// reports, and the file mode an archive entry keeps. Linux and Windows forms side by side.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "util/errors.h"

namespace kestrelink {

// The OsError for a system error number libzip reported about `subject`. On Linux the number is
// an errno value. libzip's Windows file layer turns Windows' numbers into its own: a few into
// errno values (a full disk into ENOSPC), every other into 10000 + Windows' number; there each
// is given back its Windows number and words ("[WinError 112] …").
OsError zip_system_error(int code, std::string_view subject);

// The mode bits of the open file `f` an archive entry records for it (Unix archives keep them);
// none where the system has no such bits, or when they cannot be read.
std::optional<uint32_t> zip_file_mode(std::FILE* f);

}  // namespace kestrelink
