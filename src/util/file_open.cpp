#include "util/file_open.h"

#include <cerrno>

#include "util/errors.h"

namespace kestrelink {

File open_file(const std::string& path, OpenMode mode) {
    errno = 0;
    File f(open_utf8(path, mode));
    // The C library need not set an error number on every failure.
    if (!f) throw os_error(errno ? errno : EIO, path);
    return f;
}

}  // namespace kestrelink
