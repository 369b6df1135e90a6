#include "tk/fonts.h"

namespace kestrelink::tk {

// The window's families are this system's own fonts ("Segoe UI Semibold" is a family of its own
// here, not a weight).
FontSpec font_spec(const Font& font) {
    return {std::string(font.family), font.size, false};
}

}  // namespace kestrelink::tk
