#pragma once
// Output of console programs in the legacy code pages of a Russian Windows.
#include <string>
#include <string_view>

namespace kestrelink::platform {

// Bytes in the OEM (CP866) / ANSI (CP1251) code page as UTF-8. A byte without a character
// becomes U+FFFD.
std::string decode_oem(std::string_view bytes);
std::string decode_ansi(std::string_view bytes);

}  // namespace kestrelink::platform
