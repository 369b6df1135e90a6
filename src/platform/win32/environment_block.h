#pragma once
// The environment a child starts with: a copy of this process's, some variables added or
// replaced, in the form CreateProcessW takes with CREATE_UNICODE_ENVIRONMENT.
#include <string>
#include <utility>
#include <vector>

namespace kestrelink::platform {

// "NAME=value" entries, each ended by a NUL, sorted by name without regard to case as Windows
// wants them, and a final NUL. A variable of `extra` replaces one of the same name in any case.
// Throws OsError EINVAL for a name that is empty or holds "=" or a NUL, or a value with a NUL,
// which the block could not carry unchanged.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace kestrelink::platform
