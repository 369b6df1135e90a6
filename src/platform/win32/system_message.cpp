#include "platform/win32/system_message.h"

#include <windows.h>

#include "util/text.h"
#include "util/win32/wide.h"

namespace kestrelink::platform {

std::string system_message(uint32_t code) {
    // Language 0: the user's own, falling back the way Windows does; the program's texts are
    // Russian, and so is a Russian Windows.
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (!text) return "";
    const std::string out = n == 0 ? "" : utf8_of_utf16(std::wstring_view(text, n));
    LocalFree(text);
    return strip(out);
}

}  // namespace kestrelink::platform
