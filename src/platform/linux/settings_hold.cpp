#include "platform/settings_hold.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/errors.h"
#include "util/file_open.h"
#include "util/linux/at_path.h"
#include "util/linux/whole_mode.h"

namespace kestrelink::platform {

native_handle SettingsHold::open_file(const std::string& path) {
    // In the data folder the role holds, relative to it; not blocking on a pipe planted there.
    const AtPath at = at_path(path);
    const int fd = open_whole(at.folder, at.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) throw os_error(errno, path);
    try {
        refuse_foreign_file(fd, path);
        // One that others may read could be locked by them as well.
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw os_error(errno, path);
        if ((st.st_mode & 077) != 0) throw os_error(EPERM, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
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
