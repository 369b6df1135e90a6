#pragma once
// Fonts as the window names them (a family and a size in points) and the font this system
// draws them with. The window's families are Windows fonts; where they are missing, Tk's own
// substitution would drop the weight of "Segoe UI Semibold", so the mapping is ours.
#include <string>
#include <string_view>

namespace kestrelink::tk {

struct Font {
    std::string_view family;
    int size;
};

// The font Tk gets for `font`: a family, the size and, for a heavier face, "bold".
struct FontSpec {
    std::string family;
    int size;
    bool bold;
};
FontSpec font_spec(const Font& font);

}  // namespace kestrelink::tk
