#pragma once
// The window's message boxes as a record: each box is noted and closes at once. `on_show` runs
// while a box would be open (to look at the window then).
#include <functional>
#include <string>
#include <vector>

#include "gui/dialogs.h"

namespace kestrelink::test {

class FakeDialogs : public gui::Dialogs {
public:
    struct Shown {
        gui::MessageKind kind;
        std::string text;
        std::string parent = ".";
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    std::function<void(const Shown&)> on_show;

    void message(gui::MessageKind kind, const std::string& text, const std::string& parent) override {
        shown.push_back({kind, text, parent});
        if (on_show) on_show(shown.back());
    }
};

}  // namespace kestrelink::test
