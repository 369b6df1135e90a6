#pragma once
// Stand-ins for the Windows tools the service runs (powershell, rundll32, sc ...): small shell
// scripts put into a folder of the test's own that goes first on PATH.
#include <filesystem>
#include <string>

#include "support/scoped_env.h"

namespace kestrelink::test {

// Writes `script` as the executable `dir`/`name`, making the folders it needs; answers its path.
std::filesystem::path write_stand_in(const std::filesystem::path& dir, const std::string& name,
                                     const std::string& script);

// Puts `dir` first on PATH for as long as `env` lives (before the usual system folders when PATH
// is unset).
void put_first_on_path(ScopedEnv& env, const std::filesystem::path& dir);

}  // namespace kestrelink::test
