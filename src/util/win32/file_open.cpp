#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "util/file_open.h"
#include "util/win32/wide.h"

namespace kestrelink {

namespace {

// msvcrt's "x" does not refuse an existing file (it truncates it), so exclusive creation is
// CREATE_NEW, which also refuses a link or folder under the name; the handle then becomes a
// stream.
std::FILE* create_new(const std::wstring& name) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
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
        switch (mode) {
            case OpenMode::read:
                return _wfopen(name.c_str(), L"rb");
            case OpenMode::write:
                return _wfopen(name.c_str(), L"wb");
            case OpenMode::append:
                return _wfopen(name.c_str(), L"ab");
            case OpenMode::create_new:
                return create_new(name);
        }
        errno = EINVAL;
    } catch (...) {
        errno = ENOMEM;
    }
    return nullptr;
}

bool seek_file(std::FILE* f, long long offset) noexcept {
    return _fseeki64(f, offset, SEEK_SET) == 0;
}

// From char8_t the library converts UTF-8 to the UTF-16 Windows names are; from a plain
// std::string it would use the ANSI code page.
std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace kestrelink
