#include "tk/fonts.h"

namespace kestrelink::tk {

namespace {

// The window's Windows families and the DejaVu faces that stand in for them here.
struct Substitute {
    std::string_view family;
    const char* stand_in;
    bool bold;
};
constexpr Substitute SUBSTITUTES[] = {
    {"Segoe UI", "DejaVu Sans", false},
    {"Segoe UI Semibold", "DejaVu Sans", true},
    {"Consolas", "DejaVu Sans Mono", false},
};

}  // namespace

FontSpec font_spec(const Font& font) {
    for (const Substitute& s : SUBSTITUTES) {
        if (s.family == font.family) return {s.stand_in, font.size, s.bold};
    }
    return {std::string(font.family), font.size, false};
}

}  // namespace kestrelink::tk
