// Windows' error numbers read in one place: the errno value callers test, Windows' own number and
// Windows' own text, for Winsock, file and spooler failures alike.
#include "util/win32/windows_error.h"

#include <gtest/gtest.h>
#include <winsock2.h>  // and windows.h after it

#include <cerrno>
#include <string>

#include "util/text.h"

namespace kestrelink {
namespace {

// What Windows says of `code`, asked here on its own: "" when its message table has nothing.
std::string what_windows_says(DWORD code) {
    wchar_t buf[2048] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                                   static_cast<DWORD>(std::size(buf)), nullptr);
    if (n == 0) return "";
    char out[8192] = {};
    const int k = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out, sizeof out, nullptr, nullptr);
    return strip(std::string(out, static_cast<size_t>(k > 0 ? k : 0)));
}

TEST(WindowsError, EveryNumberKeepsItselfAndWindowsText) {
    struct Case {
        DWORD windows_code;
        int code;                // what callers test
        bool has_text_anywhere;  // Wine's message table too (it has none for Winsock)
    };
    const Case cases[] = {
        // Winsock.
        {WSAEADDRINUSE, EADDRINUSE, false},
        {WSAECONNRESET, ECONNRESET, false},
        {WSAETIMEDOUT, ETIMEDOUT, false},
        {WSAHOST_NOT_FOUND, EIO, false},
        // Files.
        {ERROR_FILE_NOT_FOUND, ENOENT, true},
        {ERROR_ACCESS_DENIED, EACCES, true},
        {ERROR_SHARING_VIOLATION, EACCES, true},
        {ERROR_DISK_FULL, ENOSPC, true},
        {ERROR_INVALID_HANDLE, EIO, true},
        // The spooler.
        {ERROR_INVALID_PRINTER_NAME, EIO, true},
        {ERROR_INVALID_DATATYPE, EIO, true},
        {ERROR_PRINTER_ALREADY_EXISTS, EIO, true},
        // None at all: the number stays, and the text says so.
        {0x2000FFFF, EIO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows_code);
        const OsError e = windows_error(c.windows_code, "Офис");
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(errno_of(c.windows_code), c.code);
        EXPECT_EQ(e.windows_code, c.windows_code);
        const std::string says = what_windows_says(c.windows_code);
        if (c.has_text_anywhere) {
            EXPECT_NE(says, "");
        }
        std::string text = says.empty() ? "Неизвестная ошибка Windows " + std::to_string(c.windows_code) : says;
        EXPECT_EQ(windows_message(c.windows_code), says);
        if (text.ends_with('.')) text.pop_back();  // no full stop before the subject's colon
        EXPECT_EQ(std::string(e.what()), "[WinError " + std::to_string(c.windows_code) + "] " + text + ": 'Офис'");
    }
}

TEST(WindowsError, TheLastErrorAndAnErrorTakenForAnother) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    const OsError last = last_windows_error();
    EXPECT_EQ(last.code, ENOENT);
    EXPECT_EQ(last.windows_code, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(std::string(last.what()).rfind("[WinError 3] ", 0), 0u) << last.what();
    // A port another program holds exclusively is refused as "access denied": callers see a port
    // in use, the reader Windows' own word.
    const OsError taken = windows_error_as(EADDRINUSE, WSAEACCES);
    EXPECT_EQ(taken.code, EADDRINUSE);
    EXPECT_EQ(taken.windows_code, static_cast<uint32_t>(WSAEACCES));
    EXPECT_EQ(std::string(taken.what()).rfind("[WinError 10013] ", 0), 0u) << taken.what();
}

}  // namespace
}  // namespace kestrelink
