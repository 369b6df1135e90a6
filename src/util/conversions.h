#pragma once
// Python-like conversions of values that arrive as text or JSON: a whole number as int() reads
// it, a truth value as bool() gives it, and lines as str.splitlines() cuts them.
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace kestrelink {

// Whole number of a value the way the program reads numbers from requests and files: decimal
// text with surrounding blanks and a sign, a real number cut to its whole part, true/false as
// 1/0. Anything else throws ValidationError.
long long to_int(const Json& value);
long long to_int(std::string_view text);
// Texts would otherwise be ambiguous between the two above (a Json is made from text, too).
inline long long to_int(const std::string& text) {
    return to_int(std::string_view(text));
}
inline long long to_int(const char* text) {
    return to_int(std::string_view(text));
}

// Truth value of a request value: false, null, 0, "", [] and {} are false; all else is true.
bool truthy(const Json& value);

// Lines split at every line-break kind: \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085, U+2028,
// U+2029. The breaks are dropped; a final break adds no empty line.
std::vector<std::string> splitlines(std::string_view s);

}  // namespace kestrelink
