#include "util/win32/windows_error.h"

#include <winsock2.h>  // and windows.h after it

#include <cerrno>

#include "util/text.h"
#include "util/win32/wide.h"

namespace kestrelink {

namespace {

struct Meaning {
    uint32_t windows_code;
    int code;
};

// The numbers whose meaning callers test or show as an errno value; every other one is EIO.
constexpr Meaning MEANINGS[] = {
    // Files and folders.
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_PRIVILEGE_NOT_HELD, EACCES},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_NO_UNICODE_TRANSLATION, EINVAL},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    // Winsock.
    {WSAEADDRINUSE, EADDRINUSE},
    {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAECONNRESET, ECONNRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAEWOULDBLOCK, EWOULDBLOCK},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEALREADY, EALREADY},
    {WSAEINTR, EINTR},
    {WSAEMFILE, EMFILE},
    {WSAENOBUFS, ENOBUFS},
    {WSAEINVAL, EINVAL},
    {WSAEFAULT, EFAULT},
    {WSAEACCES, EACCES},
    {WSAEBADF, EBADF},
    {WSAENOTSOCK, ENOTSOCK},
    {WSAEMSGSIZE, EMSGSIZE},
    {WSAENOTCONN, ENOTCONN},
    {WSAEISCONN, EISCONN},
    {WSAESHUTDOWN, EPIPE},
    {WSAENETDOWN, ENETDOWN},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAENETRESET, ENETRESET},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAEAFNOSUPPORT, EAFNOSUPPORT},
    {WSAEPROTONOSUPPORT, EPROTONOSUPPORT},
    {WSAEOPNOTSUPP, EOPNOTSUPP},
};

}  // namespace

int errno_of(uint32_t windows_code) noexcept {
    for (const Meaning& m : MEANINGS)
        if (m.windows_code == windows_code) return m.code;
    return EIO;
}

std::string windows_message(uint32_t windows_code) {
    // Language 0: the one Windows picks for this thread and user, falling back the way Windows
    // does; the program's texts are Russian, and so is a Russian Windows.
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, windows_code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (!text) return "";
    const std::string out = n == 0 ? "" : utf8_of_utf16(std::wstring_view(text, n));
    LocalFree(text);
    return strip(out);
}

std::string windows_error_text(uint32_t windows_code) {
    std::string text = windows_message(windows_code);
    return text.empty() ? "Неизвестная ошибка Windows " + std::to_string(windows_code) : text;
}

OsError windows_error_as(int code, uint32_t windows_code, std::string_view subject) {
    // Windows ends its messages with a full stop, which would stand before the subject's colon.
    std::string text = windows_error_text(windows_code);
    while (text.ends_with('.'))
        text.pop_back();
    return windows_os_error(code, windows_code, text, subject);
}

OsError windows_error(uint32_t windows_code, std::string_view subject) {
    return windows_error_as(errno_of(windows_code), windows_code, subject);
}

OsError last_windows_error(std::string_view subject) {
    return windows_error(GetLastError(), subject);
}

}  // namespace kestrelink
