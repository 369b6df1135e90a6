#pragma once
// Our UTF-8 text to ICU's UTF-16 and back, for the helpers built on ICU. Bad bytes become U+FFFD.
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace kestrelink {

inline icu::UnicodeString to_icu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string from_icu(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace kestrelink
