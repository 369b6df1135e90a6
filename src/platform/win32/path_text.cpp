/*
 * Passes path text through windows_normpath, a join only after its parts are put together, so both
 * come out spelled alike.
 */
#include "platform/path_text.h"

#include "platform/windows_path.h"

namespace kestrelink::platform {

std::string path_text(std::string_view path) {
    return windows_normpath(path);
}

std::string join_path(std::string_view folder, std::string_view name) {
    return windows_normpath(windows_join(folder, name));
}

std::string default_program_data() {
    return "C:\\ProgramData";
}

}  // namespace kestrelink::platform
