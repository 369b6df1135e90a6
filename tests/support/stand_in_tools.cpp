#include "support/stand_in_tools.h"

#include <cstdlib>

#include "support/temp_dir.h"

namespace kestrelink::test {

std::filesystem::path write_stand_in(const std::filesystem::path& dir, const std::string& name,
                                     const std::string& script) {
    namespace fs = std::filesystem;
    const fs::path tool = dir / name;
    write_file(tool, script);
    fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return tool;
}

void put_first_on_path(ScopedEnv& env, const std::filesystem::path& dir) {
    const char* path = std::getenv("PATH");
    env.set("PATH", dir.string() + ":" + (path ? path : "/usr/bin:/bin"));
}

}  // namespace kestrelink::test
