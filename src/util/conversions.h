#pragma once
// Python-like conversions of values that arrive as text or JSON: a whole number as int() reads
// it (also clamped to the machine's range), a truth value as bool() gives it, and lines as
// str.splitlines() cuts them.
#include <optional>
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

// to_int's value, or none for what it refuses.
std::optional<long long> to_int_or_none(const Json& value);

// The value as to_int reads it, but a whole number past either end of long long, infinity
// included, gives that end: a check such as "port 1 to 65535" must see it as far out of range,
// not as no number at all. Throws to_int's ValidationError for what is no whole number (NaN,
// "abc", "1.5", null, a list).
long long to_int_saturating(const Json& value);

// Truth value of a request value: false, null, 0, "", [] and {} are false; all else is true.
bool truthy(const Json& value);

// Lines split at every line-break kind: \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085, U+2028,
// U+2029. The breaks are dropped; a final break adds no empty line.
std::vector<std::string> splitlines(std::string_view s);

}  // namespace kestrelink
