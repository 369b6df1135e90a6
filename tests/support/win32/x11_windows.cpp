// The desktop's top-level windows on Windows: found by their titles, closed as the close box of
// the title bar does (WM_CLOSE, which Tk turns into its WM_DELETE_WINDOW protocol).
#include <windows.h>

#include "support/x11_windows.h"
#include "util/win32/wide.h"

namespace kestrelink::test {

unsigned long find_window(const std::string& title) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(FindWindowW(nullptr, utf16_of(title).c_str())));
}

bool send_delete_window(const std::string& title) {
    const HWND w = FindWindowW(nullptr, utf16_of(title).c_str());
    return w != nullptr && PostMessageW(w, WM_CLOSE, 0, 0);
}

}  // namespace kestrelink::test
