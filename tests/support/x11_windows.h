#pragma once
// What a window manager and a user do to the top-level windows of DISPLAY, by their titles.
#include <string>

namespace kestrelink::test {

// The top-level window whose title is `title` (UTF-8); 0 when there is none.
unsigned long find_window(const std::string& title);

// Asks the window titled `title` to close, as a window manager does for its close box
// (WM_DELETE_WINDOW); whether such a window was there.
bool send_delete_window(const std::string& title);

}  // namespace kestrelink::test
