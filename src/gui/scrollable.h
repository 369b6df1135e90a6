#pragma once
// The window's one scrolling list: a themed frame holding a canvas, a vertical scroll bar and
// an inner frame shown on the canvas. Callers pack their cards into `inner` and clear it by
// destroying its children; the scroll region and the width follow by themselves:
//
//   Scrollable list(tk, tab_path);
//   tk.call({"pack", list.path(), "-fill", "both", "-expand", 1});
//   tk.call({"ttk::label", tk.new_path(list.inner), "-text", text});
//
// The mouse wheel scrolls the list under the pointer and no list while the pointer is
// elsewhere: entering the canvas binds the wheel for the whole window, leaving it removes that
// binding, whoever made it (moving onto a card inside is no leave). On X11 the wheel comes as
// buttons 4 and 5, which count as steps of 120 and −120.
#include <string>

#include "gui/look.h"
#include "tk/interp.h"
#include "tk/owner.h"

namespace kestrelink::gui {

class Scrollable {
    tk::Interp& tk_;
    const std::string frame_;

public:
    // A new frame inside `master`, not yet placed; `bg` colours the canvas and the inner frame.
    Scrollable(tk::Interp& tk, const std::string& master, const std::string& bg = BG);
    // Destroys the frame unless something destroyed it before (its tab, the window).
    ~Scrollable();
    Scrollable(const Scrollable&) = delete;
    Scrollable& operator=(const Scrollable&) = delete;

    const std::string& path() const { return frame_; }

    // Scrolls by −delta/120 steps, truncated toward zero, of a tenth of the visible height
    // each; nothing when the content fits or the canvas holds nothing.
    void _wheel(long long delta);

    const std::string canvas, vsb, inner;
    std::string win;  // the canvas item that shows `inner`

private:
    tk::Owner own_;
};

}  // namespace kestrelink::gui
