#pragma once
// The commands and variables that belong to one widget: they are deleted when the widget is
// destroyed (by its parent, by the window, by anyone) or when the owner goes, whichever comes
// first, so a window that builds and drops cards for hours keeps no dead names.
//
//   Scrollable::Scrollable(tk::Interp& tk, ...) : own_(tk, frame_path) {
//       tk.call({"bind", canvas, "<Configure>", tk.script({own_.command(on_resize), "%w"})});
//   }
//
// An owner of a widget may outlive its interpreter (the interpreter destroys the widget first);
// one without a widget must go before it. A command deleted while it runs finishes first.
#include <memory>
#include <string>
#include <string_view>

#include "tk/interp.h"

namespace kestrelink::tk {

class Owner {
public:
    // Names that go with the widget `path`, which must exist.
    Owner(Interp& ip, const std::string& path);
    // Names that go with this object alone.
    explicit Owner(Interp& ip);
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    template <typename F>
    std::string command(F fn) {
        return add(make_callback(std::move(fn)));
    }
    // A new variable holding `initial`.
    Var var(std::string_view initial = {});
    // Whether the owner's widget still exists (false for an owner without one).
    bool widget_exists() const;

private:
    std::string add(Callback fn);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kestrelink::tk
