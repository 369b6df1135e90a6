#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "util/file_open.h"
#include "util/win32/wide.h"
#include "util/win32/win_handle.h"
#include "util/win32/windows_error.h"

namespace kestrelink {

namespace {

// How each mode opens: its access, what happens to an existing or a missing file, and the
// stream it becomes.
struct Disposition {
    DWORD access;
    DWORD creation;
    int fd_flags;
    const char* stream_mode;
};

Disposition disposition_of(OpenMode mode) {
    switch (mode) {
        case OpenMode::read:
            return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb"};
        case OpenMode::write:
            return {GENERIC_WRITE, CREATE_ALWAYS, _O_WRONLY, "wb"};
        case OpenMode::append:
            // Without the right to write data anywhere else, the system puts every write at the
            // end, whoever else appends meanwhile.
            return {FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS, _O_WRONLY | _O_APPEND, "ab"};
        case OpenMode::create_new:
            // msvcrt's "x" does not refuse an existing file (it truncates it); CREATE_NEW also
            // refuses a link or a folder under the name.
            return {GENERIC_WRITE, CREATE_NEW, _O_WRONLY, "wb"};
    }
    return {GENERIC_READ, OPEN_EXISTING, _O_RDONLY, "rb"};
}

// Every file is opened sharing reading, writing and deletion, so that no open here ever stands in
// the way of a replacement (util/file_replace.h) or of another reader or writer; the handle then
// becomes a stream.
std::FILE* open_shared(const std::wstring& name, OpenMode mode) {
    const Disposition how = disposition_of(mode);
    WinHandle h(CreateFileW(name.c_str(), how.access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            how.creation, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_BINARY | how.fd_flags);
    if (fd < 0) {
        errno = EMFILE;
        return nullptr;
    }
    h.release();  // the descriptor owns it now
    std::FILE* f = _fdopen(fd, how.stream_mode);
    if (!f) _close(fd);  // closes the handle as well
    return f;
}

}  // namespace

std::FILE* open_utf8(const std::string& path, OpenMode mode) noexcept {
    try {
        std::wstring name;
        if (!to_utf16(path, name)) {
            errno = EINVAL;
            return nullptr;
        }
        return open_shared(name, mode);
    } catch (...) {
        errno = ENOMEM;
    }
    return nullptr;
}

bool seek_file(std::FILE* f, long long offset) noexcept {
    return _fseeki64(f, offset, SEEK_SET) == 0;
}

}  // namespace kestrelink
