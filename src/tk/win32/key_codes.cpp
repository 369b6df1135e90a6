/*
 * Checks the thread, then answers with constants, asking no display.
 */
#include "tk/key_codes.h"

namespace kestrelink::tk {

KeyCodes key_codes(Interp& tk) {
    tk.check_thread();
    return WINDOWS_KEY_CODES;
}

}  // namespace kestrelink::tk
