#pragma once
// Tk's message box on the screen, read and answered as a person does. On X11 Tk draws it itself
// (the top-level window __tk__messagebox below its parent); on Windows it is the system's box
// (support/system_box.h), which holds no Tk widget.
#include <optional>
#include <string>
#include <vector>

#include "tk/interp.h"
#ifdef _WIN32
#include "support/system_box.h"
#endif

namespace kestrelink::test {

struct ShownBox {
    std::string title, message;
    std::vector<std::string> buttons;  // of "ok", "yes" and "no", those it has
};

#ifdef _WIN32
// The box over `parent` once it is on the screen; nullopt before.
inline std::optional<ShownBox> shown_box(tk::Interp&, const std::string&) {
    const auto box = shown_system_box();
    if (!box) return std::nullopt;
    return ShownBox{box->title, box->message, box->buttons};
}
// Presses `button` ("ok", "yes", "no") of the box over `parent`.
inline void press_box(tk::Interp&, const std::string&, const std::string& button) {
    press_system_box(button);
}
#else
inline std::string box_path(const std::string& parent) {
    return (parent == "." ? "" : parent) + ".__tk__messagebox";
}
inline std::optional<ShownBox> shown_box(tk::Interp& tk, const std::string& parent) {
    const std::string box = box_path(parent);
    if (tk.call({"winfo", "exists", box}).integer() == 0 || tk.call({"winfo", "ismapped", box}).integer() == 0)
        return std::nullopt;
    ShownBox shown{tk.call({"wm", "title", box}).text(), tk.call({box + ".msg", "cget", "-text"}).text(), {}};
    for (const char* b : {"ok", "yes", "no"})
        if (tk.call({"winfo", "exists", box + "." + b}).integer() == 1) shown.buttons.push_back(b);
    return shown;
}
inline void press_box(tk::Interp& tk, const std::string& parent, const std::string& button) {
    tk.call({box_path(parent) + "." + button, "invoke"});
}
#endif

}  // namespace kestrelink::test
