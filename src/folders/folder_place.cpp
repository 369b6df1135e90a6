#include "folders/folder_place.h"

#include "platform/paths.h"

namespace kestrelink {

std::string final_place(const std::string& path) {
    return without_trailing_separators(platform::paths().final_path(path));
}

std::string without_trailing_separators(std::string path) {
    size_t end = path.find_last_not_of("\\/");
    if (end == std::string::npos) return path;
    if (path[end] == ':' && end + 1 < path.size()) ++end;
    path.resize(end + 1);
    return path;
}

bool same_place(const std::string& a, const std::string& b) {
    platform::Paths& paths = platform::paths();
    return paths.comparable(a) == paths.comparable(b);
}

std::string moved_state(const std::string& path) {
    return "папка " + path +
           " ведёт теперь в другое место — доступ к ней не выдаётся, пока её не изменят или не "
           "откроют в сеть заново";
}

}  // namespace kestrelink
