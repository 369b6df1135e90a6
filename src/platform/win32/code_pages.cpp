#include "platform/code_pages.h"

#include <windows.h>

#include "util/win32/wide.h"

namespace kestrelink::platform {

namespace {

// Single-byte code pages: each byte is one character, and a byte without one (none in 866;
// 0x98 in 1251) becomes U+FFFD. The system's tables hand such a byte back as the C1 control of
// the same number instead of failing; neither code page has a character there.
std::string decode(std::string_view bytes, UINT code_page) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (const char c : bytes) {
        wchar_t w = 0;
        if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &c, 1, &w, 1) == 1 && (w < 0x80 || w > 0x9F))
            wide += w;
        else
            wide += L'\xFFFD';
    }
    return utf8_of_utf16(wide);
}

}  // namespace

std::string decode_oem(std::string_view bytes) {
    return decode(bytes, 866);
}

std::string decode_ansi(std::string_view bytes) {
    return decode(bytes, 1251);
}

}  // namespace kestrelink::platform
