#include "util/file_open.h"

#include <cerrno>

#include "util/errors.h"

namespace kestrelink {

int last_errno() noexcept {
    return errno ? errno : EIO;
}

File open_file(const std::string& path, OpenMode mode) {
    errno = 0;
    File f(open_utf8(path, mode));
    if (!f) throw os_error(last_errno(), path);
    return f;
}

}  // namespace kestrelink
