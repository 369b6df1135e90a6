#pragma once
// The scripts as they must be, kept as files in tests/folders/data.
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kestrelink::test {

inline std::string golden(const std::string& name) {
    return read_file(std::filesystem::path(KL_SOURCE_DIR) / "tests/folders/data" / name);
}

}  // namespace kestrelink::test
