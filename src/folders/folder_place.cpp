#include "folders/folder_place.h"

#include "common/record_fields.h"
#include "platform/path_segments.h"
#include "platform/paths.h"

namespace kestrelink {

namespace {

// Whether `place` is `path` itself: nothing on the way leads elsewhere.
bool no_link_on_the_way(const std::string& path, const std::string& place) {
    return !place.empty() && same_place(place, platform::without_trailing_separators(path));
}

}  // namespace

std::string final_place(const std::string& path) {
    return platform::without_trailing_separators(platform::paths().final_path(path));
}

bool same_place(const std::string& a, const std::string& b) {
    platform::Paths& paths = platform::paths();
    return paths.comparable(a) == paths.comparable(b);
}

std::string own_place(const std::string& path) {
    const std::string place = final_place(path);
    return no_link_on_the_way(path, place) ? place : "";
}

// The open folder is asked where it is: a link put in its place after this answer changes neither
// the answer nor the folder that is held. The path is asked too, after the folder was opened, for
// a system that names an open folder by the way it was reached (Wine).
RecordedFolder hold_recorded(const FolderSettings& settings) {
    const std::string path = required(settings.path, "path");
    RecordedFolder held{platform::folder_rights().hold(path)};
    if (!held.folder) return held;
    const std::string there = held.folder->place();
    const std::string by_path = final_place(path);
    const std::string recorded = settings.final_path.value_or("");
    if (recorded.empty()) {
        if (no_link_on_the_way(path, there) && same_place(by_path, there)) {
            held.adopted = there;
            return held;
        }
        held.now = there.empty() ? by_path : there;
    } else if (same_place(there, recorded) && same_place(by_path, recorded)) {
        return held;
    } else {
        held.now = there.empty() || same_place(there, recorded) ? by_path : there;
    }
    held.folder.reset();
    held.moved = true;
    return held;
}

std::string recorded_place(const FolderSettings& settings) {
    const std::string recorded = settings.final_path.value_or("");
    return recorded.empty() ? settings.path.value_or("") : recorded;
}

std::string judged_place(const FolderSettings& settings) {
    const std::string recorded = settings.final_path.value_or("");
    return recorded.empty() ? final_place(settings.path.value_or("")) : recorded;
}

std::string gone_state(const std::string& path) {
    return "папки " + path + " нет";
}

std::string moved_state(const std::string& path) {
    return "папка " + path +
           " ведёт теперь в другое место — доступ к ней не выдаётся, пока её не уберут из сети и не откроют "
           "заново";
}

std::string moved_refusal(const std::string& path, const RecordedFolder& held, const FolderSettings& settings) {
    return "папка «" + path + "» ведёт теперь в «" + held.now + "», а открыта была «" + recorded_place(settings) +
           "» — уберите её из сети и откройте заново";
}

}  // namespace kestrelink
