// The parts of the folder handle that are the same on every system.
#include "platform/folder_handle.h"

#include <fmt/format.h>

#include "util/text.h"

namespace kestrelink::platform {

std::string not_own_text(const std::string& path) {
    return fmt::format("папка «{}» не защищена: её может подменить или изменить не только администратор",
                       cp_shorten(path, NAME_CUT));
}

NewFile FolderHandle::create_file(const std::string& name) const {
    return make_file(name, false);
}

NewFile FolderHandle::replace_file(const std::string& name) const {
    return make_file(name, true);
}

}  // namespace kestrelink::platform
