#pragma once
// What a window manager and a user do to the top-level windows of DISPLAY, by their titles. On
// Windows the windows of the desktop, closed with WM_CLOSE; the keyboard's part is X11's alone.
#include <string>
#include <vector>

namespace kestrelink::test {

// The top-level window whose title is `title` (UTF-8); 0 when there is none. (A window handle
// of Windows keeps to 32 bits, so it fits too.)
unsigned long find_window(const std::string& title);

// Asks the window titled `title` to close, as a window manager does for its close box
// (WM_DELETE_WINDOW); whether such a window was there.
bool send_delete_window(const std::string& title);

#ifndef _WIN32
// While it lives, the key that carries the symbol `keysym` ("c") carries `replacement`
// ("Cyrillic_es") instead, in both of its levels, as a Russian layout has it; the key's own
// symbols come back when it goes. Throws std::runtime_error when no key carries `keysym`.
class KeyRemap {
public:
    KeyRemap(const std::string& keysym, const std::string& replacement);
    ~KeyRemap();
    KeyRemap(const KeyRemap&) = delete;
    KeyRemap& operator=(const KeyRemap&) = delete;

    unsigned keycode() const { return keycode_; }

private:
    unsigned keycode_ = 0;
    int per_key_ = 0;
    std::vector<unsigned long> saved_;
};

// A press and a release of the key `keycode` with Control held, sent to the X window `window`
// (a Tk widget's "winfo id"), as the keyboard sends them to the window with the focus.
void send_control_key(unsigned long window, unsigned keycode);
#endif

}  // namespace kestrelink::test
