#include "platform/settings_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"
#include "util/linux/whole_mode.h"

namespace kestrelink::platform {

native_handle SettingsHold::open_file(const OwnFolder& folder, const std::string& name) {
    // In the data folder the role holds, relative to it.
    const FilePlace at = folder.place(name);
    return open_owner_only(at.folder(), at.name().c_str(), at.subject());
}

bool SettingsHold::try_lock(native_handle file, unsigned mark, bool exclusive, const std::string& path) {
    // A lock of the open file itself, not of the process: ended by the close alone, whoever
    // else in the process opens the file.
    struct flock lock {};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = mark;
    lock.l_len = 1;
    if (::fcntl(file, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw os_error(errno, path);
}

void SettingsHold::close_file(native_handle file) noexcept {
    ::close(file);
}

}  // namespace kestrelink::platform
