#pragma once
// The one reading of a Windows error number (GetLastError, WSAGetLastError, a status a call
// returns), for the Windows implementations alone: the errno value callers test, Windows' own
// message, and the OsError that keeps both.
//
//   if (!GetFileSizeEx(h, &size)) throw last_windows_error(path);  // "[WinError 6] …: 'path'"
//   catch (const OsError& e) { if (e.code == EADDRINUSE) … }       // e.windows_code == 10048
#include <cstdint>
#include <string>
#include <string_view>

#include "util/errors.h"

namespace kestrelink {

// Windows' number for a link met where none is followed; older headers lack it.
#ifndef ERROR_STOPPED_ON_SYMLINK
constexpr uint32_t ERROR_STOPPED_ON_SYMLINK = 681;
#endif

// The errno value that tells callers what a Windows error number means for them: EEXIST,
// ENOENT, EACCES, ENOSPC, EADDRINUSE, ECONNRESET, ETIMEDOUT …; EIO for a number they need not tell
// apart. File, system and Winsock numbers alike.
int errno_of(uint32_t windows_code) noexcept;

// Windows' message for the number (FormatMessageW from the system's table, in the language
// Windows chooses for this user, a Russian one on a Russian Windows), without surrounding white
// space; "" when Windows has none.
std::string windows_message(uint32_t windows_code);

// windows_message, or "Неизвестная ошибка Windows N" when Windows has none (Wine has none for
// Winsock's numbers): in the program's language, and the number is not lost.
std::string windows_error_text(uint32_t windows_code);

// The failure as an OsError: errno_of for the callers, Windows' number and message for the
// reader ("[WinError N] text: 'subject'", the message without its closing full stop).
OsError windows_error(uint32_t windows_code, std::string_view subject = {});
// The same for GetLastError().
OsError last_windows_error(std::string_view subject = {});
// A failure that callers must take for `code` whatever Windows numbered it (a port another
// program holds exclusively is refused as "access denied"); Windows' number and text are kept.
OsError windows_error_as(int code, uint32_t windows_code, std::string_view subject = {});

}  // namespace kestrelink
