/*
 * Builds one band of label and button and then packs or unpacks it as a tab needs. The constructor
 * packs the label and button inside the frame but leaves the frame itself unpacked, so nothing is
 * seen until show() packs it. The button's Tk command is made once and runs whatever cmd_ holds at
 * the click, which lets show() change the action without a new command.
 */
#include "gui/banner.h"

#include <utility>

#include "gui/look.h"

namespace kestrelink::gui {

namespace {

// Runs inside the initializer list, so the widget exists before own_ is built on its path.
const std::string& made_frame(tk::Interp& tk, const std::string& path) {
    tk.call({"frame", path, "-background", BANNER_BG, "-highlightthickness", 1, "-highlightbackground", BANNER_BORDER,
             "-highlightcolor", BANNER_BORDER});
    return path;
}

}  // namespace

Banner::Banner(tk::Interp& tk, const std::string& path, const std::string& button)
    : frame(made_frame(tk, path)), lbl(frame + ".lbl"), btn(frame + ".btn"), tk_(tk), own_(tk, frame) {
    tk.call({"label", lbl, "-background", BANNER_BG, "-foreground", BANNER_INK, "-font", FONT, "-justify", "left"});
    tk.call({"pack", lbl, "-side", "left", "-padx", 10, "-pady", 8});
    tk.call({"ttk::button", btn, "-text", button, "-command", own_.command([this] {
                 if (cmd_) cmd_();
             })});
    tk.call({"pack", btn, "-side", "right", "-padx", 10});
}

void Banner::show(const std::string& text, const std::string& button, std::function<void()> cmd,
                  const std::string& before) {
    if (text.empty()) {
        hide();
        return;
    }
    tk_.call({lbl, "configure", "-text", text});
    if (!button.empty()) {
        tk_.call({btn, "configure", "-text", button});
        cmd_ = std::move(cmd);
        tk_.call({"pack", btn, "-side", "right", "-padx", 10});
    } else {
        // The cmd passed in is not stored here, and the button keeps its caption.
        tk_.call({"pack", "forget", btn});
    }
    // Before the row that follows it: a banner shown again returns to the top, never below the list.
    tk_.call({"pack", frame, "-fill", "x", "-padx", 14, "-pady", tk::Arg::list({12, 0}), "-before", before});
}

void Banner::hide() {
    tk_.call({"pack", "forget", frame});
}

}  // namespace kestrelink::gui
