/*
 * Looks up the key that carries each letter in the display's current keyboard mapping, after
 * checking the thread; without a display every code is 0.
 */
#include "tk/key_codes.h"

#include <X11/Xlib.h>
#include <tk.h>

namespace kestrelink::tk {

KeyCodes key_codes(Interp& tk) {
    tk.check_thread();
    Display* display = Tk_Display(Tk_MainWindow(tk.raw()));
    auto code = [display](const char* keysym) -> long {
        if (display == nullptr) return 0;
        return XKeysymToKeycode(display, XStringToKeysym(keysym));
    };
    return {code("c"), code("v"), code("x"), code("a")};
}

}  // namespace kestrelink::tk
