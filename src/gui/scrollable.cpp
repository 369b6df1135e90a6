/*
 * Keeps a vertical list of any height scrollable by tying three widgets together through Tk
 * events. A size change of `inner` renews the scroll region, a size change of the canvas sets the
 * width of `inner`, and the canvas reports its position to the scroll bar, which moves it in
 * return. Wheel events reach _wheel only through bindings made on entering the canvas.
 */
#include "gui/scrollable.h"

#include <vector>

#include "tk/report.h"
#include "util/conversions.h"

namespace kestrelink::gui {

namespace {

// A wheel notch in the units of <MouseWheel>'s delta.
constexpr long long WHEEL_NOTCH = 120;

}  // namespace

Scrollable::Scrollable(tk::Interp& tk, const std::string& master, const std::string& bg)
    : tk_(tk),
      frame_(tk.call({"ttk::frame", tk.new_path(master)}).text()),
      canvas(frame_ + ".canvas"),
      vsb(frame_ + ".vsb"),
      inner(canvas + ".inner"),
      own_(tk, frame_) {
    tk.call({"canvas", canvas, "-background", bg, "-highlightthickness", 0, "-bd", 0});
    tk.call({"ttk::scrollbar", vsb, "-orient", "vertical", "-command", tk.script({canvas, "yview"})});
    tk.call({"frame", inner, "-background", bg});
    const std::string fit_region = own_.command([this] {
        tk_.call({canvas, "configure", "-scrollregion", tk_.call({canvas, "bbox", "all"})});
    });
    tk.call({"bind", inner, "<Configure>", tk.script({fit_region})});
    win = tk.call({canvas, "create", "window", 0, 0, "-window", inner, "-anchor", "nw"}).text();
    // A canvas window item keeps the width its widget asks for; setting it to the canvas's new
    // width (%w) makes the cards fill the list.
    const std::string follow_width = own_.command([this](const tk::Args& a) {
        tk_.call({canvas, "itemconfigure", win, "-width", a.at(0)});
    });
    tk.call({"bind", canvas, "<Configure>", tk.script({follow_width, "%w"})});
    tk.call({canvas, "configure", "-yscrollcommand", tk.script({vsb, "set"})});
    tk.call({"pack", canvas, "-side", "left", "-fill", "both", "-expand", 1});
    tk.call({"pack", vsb, "-side", "right", "-fill", "y"});

    const std::string wheel = own_.command([this](const tk::Args& a) { _wheel(to_int(a.at(0))); });
    // The bindings go on "all" because the pointer is mostly over a card inside, whose events the
    // canvas itself does not get.
    const std::string enter = own_.command([this, wheel] {
        tk_.call({"bind", "all", "<MouseWheel>", tk_.script({wheel, "%D"})});
        tk_.call({"bind", "all", "<Button-4>", tk_.script({wheel, WHEEL_NOTCH})});
        tk_.call({"bind", "all", "<Button-5>", tk_.script({wheel, -WHEEL_NOTCH})});
    });
    const std::string leave = own_.command([this] {
        for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"})
            tk_.call({"bind", "all", event, ""});
    });
    tk.call({"bind", canvas, "<Enter>", tk.script({enter})});
    tk.call({"bind", canvas, "<Leave>", tk.script({leave})});
}

Scrollable::~Scrollable() {
    // The frame may already be gone with its parent, and destroying it takes the canvas, bar and
    // cards along.
    if (own_.widget_exists()) tk::guarded([&] { tk_.call({"destroy", frame_}); });
}

void Scrollable::_wheel(long long delta) {
    const std::vector<std::string> box = tk_.call({canvas, "bbox", "all"}).items();
    // `box` is left, top, right, bottom. `inner` sits at 0, 0, so the bottom is the content's
    // height; an empty canvas gives no four numbers.
    if (box.size() < 4 || to_int(box[3]) <= tk_.call({"winfo", "height", canvas}).integer()) return;
    // C++ division truncates toward zero, as the step count must.
    const long long steps = -(delta / WHEEL_NOTCH);
    // A delta of 240 gives −2, two steps up; −120 gives 1, one step down; 60 gives 0 and moves
    // nothing.
    if (steps != 0) tk_.call({canvas, "yview", "scroll", steps, "units"});
}

}  // namespace kestrelink::gui
