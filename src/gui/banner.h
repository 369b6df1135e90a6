#pragma once
// The band at the top of a tab that says what the tab is missing (a service that does not
// answer) and offers the one button that mends it: pale amber, the text at the left, the button
// at the right. Window thread only.
//
//   Banner banner(tk, tab + ".banner", "Включить раздачу");  // built, not shown
//   banner.show("Служба … не отвечает.", "Запустить", [&] { ... }, hint_row);
//   banner.hide();
//
// The object must live as long as its frame (the tab keeps it); the button's command goes with
// the frame. TkError passes.
#include <functional>
#include <string>

#include "tk/interp.h"
#include "tk/owner.h"

namespace kestrelink::gui {

class Banner {
public:
    // The hidden frame `path` with its label `path.lbl` and its button `path.btn` captioned
    // `button`; until show() gives it something to run, the button runs nothing.
    Banner(tk::Interp& tk, const std::string& path, const std::string& button);
    Banner(const Banner&) = delete;
    Banner& operator=(const Banner&) = delete;

    // Shows `text` at the top of the banner's master, packed before `before`, with the button
    // captioned `button` running `cmd`, or with no button when `button` is empty. An empty
    // `text` hides the banner (its label and button keep what they had).
    void show(const std::string& text, const std::string& button, std::function<void()> cmd, const std::string& before);
    void hide();

    const std::string frame, lbl, btn;

private:
    tk::Interp& tk_;
    tk::Owner own_;
    std::function<void()> cmd_;
};

}  // namespace kestrelink::gui
