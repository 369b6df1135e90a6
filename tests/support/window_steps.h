#pragma once
// What a window test asks of the real window of another process, whatever carries its commands:
// the driver (tests/e2e/window_driver.h on X11, tests/wine/wine_window_driver.h under Wine) gives
// eval() and items(), each running one command in the window; these are built on them.
#include <chrono>
#include <string>
#include <vector>

#include "support/wait_until.h"
#include "tk/tk_error.h"

namespace kestrelink::test {

template <class Driver>
class WindowSteps {
public:
    std::string text(const std::string& widget) { return self().eval({widget, "cget", "-text"}); }
    bool exists(const std::string& widget) { return self().eval({"winfo", "exists", widget}) == "1"; }

    // The widgets below `top` (itself included) whose -text holds `piece`, in the order of the
    // widget tree, depth first.
    std::vector<std::string> with_text(const std::string& top, const std::string& piece) {
        return self().items({"apply", FIND_TEXT, top, piece});
    }

    // The window's dialog (a toplevel of the main window) titled `title`; empty while there is none.
    std::string toplevel(const std::string& title) {
        for (const std::string& top : self().items({"winfo", "children", "."}))
            if (self().eval({"winfo", "class", top}) == "Toplevel" && self().eval({"wm", "title", top}) == title)
                return top;
        return {};
    }

    // Waits until `check` holds for the window; a TkError while it is tried (a widget that is
    // not made yet) counts as "not yet".
    template <class F>
    bool until(F check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return wait_until(
            [&] {
                try {
                    return static_cast<bool>(check());
                } catch (const tk::TkError&) {
                    return false;
                }
            },
            limit);
    }

private:
    Driver& self() { return static_cast<Driver&>(*this); }

    static constexpr const char* FIND_TEXT =
        "{top piece} {"
        "  set found {}; set todo [list $top];"
        "  while {[llength $todo]} {"
        "    set w [lindex $todo 0]; set todo [lrange $todo 1 end];"
        "    set todo [concat [winfo children $w] $todo];"
        "    if {![catch {$w cget -text} t] && [string first $piece $t] >= 0} { lappend found $w }"
        "  };"
        "  return $found"
        "}";
};

}  // namespace kestrelink::test
