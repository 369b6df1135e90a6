#pragma once
// The key codes of the keys that carry C, V, X and A in the Latin layout. A key code names the
// physical key, so it stays the same in every keyboard layout, while the key's symbol changes
// with the layout («с», «м», «ч», «ф» in the Russian one).
#include "tk/interp.h"

namespace kestrelink::tk {

struct KeyCodes {
    long c, v, x, a;
};

// Windows reports its virtual-key codes, which are the letters' ASCII codes.
inline constexpr KeyCodes WINDOWS_KEY_CODES{67, 86, 88, 65};

// The codes of this display's keyboard (X11: the keys whose symbols are c, v, x and a; 0 for a
// letter no key carries). Window thread only.
KeyCodes key_codes(Interp& tk);

}  // namespace kestrelink::tk
