#pragma once
// The real window of another process, driven as a person would, through Tk's own `send`: a Tk
// interpreter of the test's own on the same display asks the window's interpreter to run one
// command at a time (winfo, cget, a treeview query, invoke). The program has no hook for it.
//
//   WindowDriver window;                          // on DISPLAY; its own main window withdrawn
//   ASSERT_TRUE(window.attach(30s));              // the window's interpreter, once it is up
//   window.eval({".nb", "select"});               // a command in the window, its result
//   window.with_text(".", "Установить");          // widgets whose text holds a piece
//
// Tk refuses `send` on an X server whose access control is off or lists hosts; the test's
// private Xvfb (no TCP, access control on, no hosts) is one it accepts. Every call blocks until
// the window has run the command: a command that waits itself (a modal box) is given with
// later(). Window thread of the test only.
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/wait_until.h"
#include "support/window_steps.h"
#include "tk/interp.h"

namespace kestrelink::test {

class WindowDriver : public WindowSteps<WindowDriver> {
public:
    WindowDriver() { tk_.call({"wm", "withdraw", "."}); }

    // Finds the one interpreter on the display that is not the test's own; whether one came
    // within `limit`.
    bool attach(std::chrono::milliseconds limit) {
        const std::string own = tk_.call({"tk", "appname"}).text();
        return wait_until(
            [&] {
                for (const std::string& name : tk_.call({"winfo", "interps"}).items())
                    if (name != own) {
                        app_ = name;
                        return true;
                    }
                return false;
            },
            limit);
    }

    // `command` run in the window, each argument one word; its result. TkError when it fails
    // there, or when the window is gone.
    std::string eval(std::initializer_list<tk::Arg> command) {
        return tk_.call({"send", app_, tk_.script(command)}).text();
    }
    std::vector<std::string> items(std::initializer_list<tk::Arg> command) {
        return tk_.call({"send", app_, tk_.script(command)}).items();
    }
    // `command` queued in the window's event loop; returns at once.
    void later(std::initializer_list<tk::Arg> command) {
        tk_.call({"send", app_, tk_.script({"after", "idle", tk_.script(command)})});
    }

private:
    tk::Interp tk_;
    std::string app_;
};

}  // namespace kestrelink::test
