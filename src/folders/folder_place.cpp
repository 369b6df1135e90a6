#include "folders/folder_place.h"

#include "platform/paths.h"

namespace kestrelink {

std::string final_place(const std::string& path) {
    std::string place = platform::paths().final_path(path);
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    // A root keeps its separator: "C:\\", "/".
    while (place.size() > 1 && separator(place.back()) && !separator(place[place.size() - 2]) &&
           place[place.size() - 2] != ':')
        place.pop_back();
    return place;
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
