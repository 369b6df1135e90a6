#pragma once
// The path of a new child widget: named `name` under `parent` for widgets that tests and the
// whole-window check reach by name, else Tk's next free name.
#include <string>

#include "tk/interp.h"

namespace kestrelink::gui {

inline std::string child_path(tk::Interp& tk, const std::string& parent, const std::string& name) {
    return name.empty() ? tk.new_path(parent) : parent + "." + name;
}

}  // namespace kestrelink::gui
