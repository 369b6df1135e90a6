#pragma once
// A private X server for the window's tests, never the user's display: Xvfb on a display
// number it picks itself (-displayfd), without TCP, 1280×800 in 24 bits, reached only from the
// network namespace it runs in (NamespaceDisplay carries it into another). DISPLAY names it while
// the object lives. It dies with the test process, also when the test is killed. On Windows the
// tests draw on the session's desktop (under Wine: the X server that scripts/test-windows
// starts for the whole run) and the object stands for that.
//
//   test::Xvfb xvfb;   // for a window program the test starts
//   test::WindowTest   // for widgets of the test's own: one server per test program
#include <sys/types.h>

#include <string>

#include "support/scoped_env.h"

namespace kestrelink::test {

class Xvfb {
public:
    Xvfb();   // throws std::runtime_error when the server does not come up
    ~Xvfb();  // stops the server by its process id
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    ScopedEnv env_;
};

// A picture of the whole screen of DISPLAY as <build folder>/screenshots/<name>.png (on Windows
// <name>.bmp, of the desktop), for a person to look at; its path. Throws std::runtime_error
// when xwd or convert fails.
std::string save_screenshot(const std::string& name);

// Where a picture named `name` for a person to look at goes: <build folder>/screenshots/<name>.png
// (the folder made when missing).
std::string screenshot_path(const std::string& name);

#ifndef _WIN32
// The colour of the picture file `png` at (x, y) as "#rrggbb", in lower case. Throws
// std::runtime_error when convert cannot read it.
std::string picture_colour(const std::string& png, int x, int y);
#endif

}  // namespace kestrelink::test
