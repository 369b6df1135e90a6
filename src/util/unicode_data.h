#pragma once
// Character properties of the Unicode Character Database, from a table made at build time out
// of Debian's unicode-data (cmake/unicode_table.cmake): the full case mappings, the properties the
// final-sigma rule reads, the values of decimal digits and the default-ignorable code points.
// Nothing here throws.
#include <string>

namespace kestrelink {

// Appends the full lower-case (upper-case) mapping of `c`, one to three code points, as Python's
// str.lower() (str.upper()) maps a character that stands alone: SpecialCasing's unconditional
// mappings before the simple ones. Capital sigma lower-cases to "σ" here; its final form is for
// the caller, which sees the neighbours.
void append_lower(std::u32string& out, char32_t c);
void append_upper(std::u32string& out, char32_t c);

// The derived properties Cased and Case_Ignorable.
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

// The value 0-9 of a decimal digit of any script (general category Nd); -1 for anything else.
int decimal_value(char32_t c);

// Whether `c` is a Default_Ignorable_Code_Point, assigned or not: a code point a viewer draws as
// nothing (bidirectional controls, zero-width characters, the soft hyphen, tag characters,
// variation selectors, the Hangul fillers, the combining grapheme joiner and the code points
// Unicode keeps for more of them).
bool is_default_ignorable(char32_t c);

}  // namespace kestrelink
