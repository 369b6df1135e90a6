#include "platform/system_error.h"

#include <windows.h>

#include "util/text.h"
#include "util/win32/wide.h"

namespace kestrelink::platform {

std::string system_error_text(int code) {
    // The system's own language; the program's texts are Russian, and so is a Russian Windows.
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || !text) return "Unknown error " + std::to_string(code);
    std::string out = utf8_of_utf16(std::wstring_view(text, n));
    LocalFree(text);
    return strip(out);
}

}  // namespace kestrelink::platform
