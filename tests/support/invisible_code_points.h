#pragma once
// The code points a viewer may draw as nothing — Default_Ignorable_Code_Point as Unicode 15 has
// it, assigned or not — written out by hand from the Unicode data files, so that the tests hold
// the program's escapes against a list the build did not make.
#include <algorithm>
#include <vector>

namespace kestrelink::test {

struct CodePoints {
    char32_t first, last;
};

// The whole property but the zero-width non-joiner and joiner, which words and emoji are spelt
// with.
inline constexpr CodePoints INVISIBLE[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian free variation selectors and vowel separator
    {0x200B, 0x200B},    // zero-width space (U+200C and U+200D, the joiners, are left out)
    {0x200E, 0x200F},    // left-to-right and right-to-left marks
    {0x202A, 0x202E},    // embeddings and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, unassigned U+2065, isolates, shaping
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors 1-16 (text and emoji presentation the last two)
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFF8},    // unassigned, before the interlinear annotation characters
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical beam, tie, slur and phrase controls
    {0xE0000, 0xE0FFF},  // language tag, tag characters, variation selectors 17-256, unassigned
};

// The presentation selectors: one of them right after a character that shows is kept.
inline constexpr char32_t TEXT_STYLE = 0xFE0E, EMOJI_STYLE = 0xFE0F;

inline bool invisible(char32_t c) {
    return std::any_of(std::begin(INVISIBLE), std::end(INVISIBLE),
                       [c](const CodePoints& r) { return r.first <= c && c <= r.last; });
}

// Every code point of INVISIBLE, ascending.
inline std::vector<char32_t> invisible_code_points() {
    std::vector<char32_t> all;
    for (const CodePoints& r : INVISIBLE)
        for (char32_t c = r.first; c <= r.last; ++c)
            all.push_back(c);
    return all;
}

}  // namespace kestrelink::test
