/*
 * Path text passes through unchanged here, and joining puts in one slash, so an empty folder gives
 * "/name".
 */
#include "platform/path_text.h"

namespace kestrelink::platform {

std::string path_text(std::string_view path) {
    return std::string(path);
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    out += '/';
    out += name;
    return out;
}

std::string default_program_data() {
    return "/var/lib";
}

}  // namespace kestrelink::platform
