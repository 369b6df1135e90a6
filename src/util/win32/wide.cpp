/*
 * Converts between UTF-8 and UTF-16 with two Windows calls, one for the length and one for the
 * text; bad UTF-8 is refused, while a failed count on the way back gives an empty string.
 */
#include "util/win32/wide.h"

#include <windows.h>

#include <cerrno>

#include "util/errors.h"

namespace kestrelink {

bool to_utf16(std::string_view utf8, std::wstring& out) {
    out.clear();
    // Windows fails on a zero length, so empty text has to succeed here.
    if (utf8.empty()) return true;
    // The length is passed explicitly, so n counts no terminator: the two bytes of "é" give 1.
    const int n =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                               n) == n;
}

std::wstring utf16_of(std::string_view utf8) {
    std::wstring out;
    if (!to_utf16(utf8, out)) throw os_error(EINVAL, utf8);
    return out;
}

std::string utf8_of_utf16(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace kestrelink
