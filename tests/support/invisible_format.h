#pragma once
// The format characters a viewer draws as nothing — general category Cf and
// Default_Ignorable_Code_Point, as Unicode 15 has them — written out by hand from the Unicode
// data files, so that the tests hold the program's escapes against a list the build did not make.
#include <vector>

namespace kestrelink::test {

struct CodePoints {
    char32_t first, last;
};

inline constexpr CodePoints INVISIBLE_FORMAT[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x061C, 0x061C},    // Arabic letter mark
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200B},    // zero-width space (U+200C and U+200D, the joiners, are left out)
    {0x200E, 0x200F},    // left-to-right and right-to-left marks
    {0x202A, 0x202E},    // embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // isolates, deprecated shaping controls
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical beam, tie, slur and phrase controls
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
};

// Every code point of INVISIBLE_FORMAT, ascending.
inline std::vector<char32_t> invisible_format_characters() {
    std::vector<char32_t> all;
    for (const CodePoints& r : INVISIBLE_FORMAT)
        for (char32_t c = r.first; c <= r.last; ++c)
            all.push_back(c);
    return all;
}

}  // namespace kestrelink::test
