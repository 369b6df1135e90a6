#pragma once
// Text helpers. Text is UTF-8; "characters" are code points, and nothing here splits a UTF-8
// sequence.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrelink {

// Code points.
size_t cp_length(std::string_view s);
std::string cp_left(std::string_view s, size_t n);   // the first n code points
std::string cp_right(std::string_view s, size_t n);  // the last n code points
// At most n code points (n >= 3): a longer text keeps its beginning and its end around "…", so a
// path shown in a message still tells where it was and what it named.
std::string cp_shorten(std::string_view s, size_t n);
// The code points a name or path from elsewhere keeps in a message (cp_shorten).
inline constexpr size_t NAME_CUT = 160;
std::string pad_right(std::string_view s, size_t width, char32_t fill = U' ');
std::string pad_left(std::string_view s, size_t width, char32_t fill = U' ');
std::string encode_utf8(char32_t cp);
std::u32string to_u32(std::string_view valid_utf8);
std::string from_u32(std::u32string_view s);

bool is_valid_utf8(std::string_view bytes);
// Invalid bytes become U+FFFD, one per maximal invalid subpart.
std::string decode_utf8_lossy(std::string_view bytes);

// Lines ended by "\n", "\r\n" or a lone "\r", the breaks of a text file; every other character
// (also the further breaks splitlines knows) belongs to its line. The breaks are dropped; a final
// break adds no empty line. The views point into `s`.
std::vector<std::string_view> text_lines(std::string_view s);

// Text files are read on Windows: every line feed that has no CR before it gets one, so a record
// or entry of several lines (a child's error output) keeps CR LF throughout. A CR LF already
// there stays as it is.
std::string with_crlf(std::string_view text);

// Unicode white space cut from the ends.
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
bool is_space(char32_t cp);
// The pieces between runs of code points for which `separator` is true, in order; never an empty
// piece. Bytes that are not UTF-8 are never separators.
std::vector<std::string> split_runs(std::string_view s, bool (*separator)(char32_t));
// Only ASCII blanks and tabs cut from the ends: the optional white space around HTTP header
// values.
std::string_view strip_blanks(std::string_view s);

// Full Unicode case mapping as Python's str.lower() and str.upper() make it: one character may
// become several ("ß" → "SS"), and a capital sigma that ends a word becomes "ς". Bytes that are
// not UTF-8 become U+FFFD.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// & < > " and ' (as &#x27;).
std::string html_escape(std::string_view s);

// A name or text from elsewhere as it may stand in one line of the log, shown as it was sent:
// every character that ends a line or steers a terminal (C0 controls, DEL, C1 controls with NEL,
// U+2028 and U+2029), and every invisible one that reorders or hides the text around it (each
// Default_Ignorable_Code_Point, assigned or not, such as the bidirectional controls, the
// zero-width space, the soft hyphen, the tag characters, the variation selectors and the Hangul
// fillers) becomes an escape as Python writes one — \n, \r, \t, or \xNN below U+0100, \uXXXX up
// to U+FFFF and \UXXXXXXXX above — and so does each byte that is no UTF-8 (\xNN). Only the
// zero-width non-joiner and joiner U+200C and U+200D stay, and one text or emoji presentation
// selector (U+FE0E, U+FE0F) right after a character kept that shows, neither white space nor
// default-ignorable: a heart stays red. A backslash stays as it is: Windows paths keep their look,
// and an escape cannot make a line break.
std::string one_line(std::string_view s);

std::string base64_encode(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);  // "-" and "_", with padding
// Throws ValidationError on text that is not base64.
std::string base64_decode(std::string_view text);

// UTF-16LE bytes of UTF-8 text.
std::string utf16le(std::string_view utf8);

std::string hex_encode(std::string_view bytes);  // lower case
// The value of one hexadecimal digit of either case; -1 for any other byte.
int hex_value(char c);

// Whether `s` is one or more ASCII digits 0-9 and nothing else.
bool all_digits(std::string_view s);

}  // namespace kestrelink
