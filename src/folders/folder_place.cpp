#include "folders/folder_place.h"

#include "platform/path_segments.h"
#include "platform/paths.h"

namespace kestrelink {

std::string final_place(const std::string& path) {
    return platform::without_trailing_separators(platform::paths().final_path(path));
}

bool same_place(const std::string& a, const std::string& b) {
    platform::Paths& paths = platform::paths();
    return paths.comparable(a) == paths.comparable(b);
}

std::string gone_state(const std::string& path) {
    return "папки " + path + " нет";
}

std::string moved_state(const std::string& path) {
    return "папка " + path +
           " ведёт теперь в другое место — доступ к ней не выдаётся, пока её не изменят или не "
           "откроют в сеть заново";
}

}  // namespace kestrelink
