#pragma once
// Windows takes and gives names and texts as UTF-16; the program holds them as UTF-8. These are
// the one conversion between the two, for the Windows implementations alone. Windows' error
// numbers are read in util/win32/windows_error.h.
#include <string>
#include <string_view>

namespace kestrelink {

// The UTF-16 form of a UTF-8 text; false (and `out` unusable) when the bytes are not UTF-8, so
// that a bad name never turns into some other name.
bool to_utf16(std::string_view utf8, std::wstring& out);

// The same, throwing OsError EINVAL naming `utf8` when it is not UTF-8.
std::wstring utf16_of(std::string_view utf8);

// The UTF-8 form of a UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf8_of_utf16(std::wstring_view utf16);

}  // namespace kestrelink
