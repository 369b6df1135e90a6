#pragma once
// Text helpers. Text is UTF-8; "characters" are code points, and nothing here splits a UTF-8
// sequence.
#include <cstdint>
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

// Code points.
size_t cp_length(std::string_view s);
std::string cp_left(std::string_view s, size_t n);   // the first n code points
std::string cp_right(std::string_view s, size_t n);  // the last n code points
std::string pad_right(std::string_view s, size_t width, char32_t fill = U' ');
std::string pad_left(std::string_view s, size_t width, char32_t fill = U' ');
std::string encode_utf8(char32_t cp);
std::u32string to_u32(std::string_view valid_utf8);
std::string from_u32(std::u32string_view s);

bool is_valid_utf8(std::string_view bytes);
// Invalid bytes become U+FFFD, one per maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);

// Lines split at every line-break kind: \n, \r, \r\n, \v, \f, \x1c, \x1d, \x1e, U+0085, U+2028,
// U+2029. The breaks are dropped; a final break adds no empty line.
std::vector<std::string> splitlines(std::string_view s);

// Unicode white space cut from the ends.
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
bool is_space(char32_t cp);

// Full Unicode case mapping (ICU root locale).
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// & < > " and ' (as &#x27;).
std::string html_escape(std::string_view s);

std::string base64_encode(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);  // "-" and "_", with padding
// Throws ValidationError on text that is not base64.
std::string base64_decode(std::string_view text);

// UTF-16LE bytes of UTF-8 text.
std::string utf16le(std::string_view utf8);

std::string hex_encode(std::string_view bytes);  // lower case

}  // namespace kestrelink
