// The parts of the folder handle that are the same on every system.
#include "platform/folder_handle.h"

namespace kestrelink::platform {

NewFile FolderHandle::create_file(const std::string& name) const {
    return make_file(name, false);
}

NewFile FolderHandle::replace_file(const std::string& name) const {
    return make_file(name, true);
}

}  // namespace kestrelink::platform
