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
        std::string parent = "";  // the dialog that owns an error box; "" for the main window's
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    std::function<void(const Shown&)> on_show;
    bool answer = true;  // to every question

    void message(gui::MessageKind kind, const std::string& text) override {
        shown.push_back({kind, text});
        if (on_show) on_show(shown.back());
    }
    bool ask(const std::string& text) override {
        message(gui::MessageKind::question, text);
        return answer;
    }
    void error_over(const std::string& parent, const std::string& text) override {
        shown.push_back({gui::MessageKind::error, text, parent});
        if (on_show) on_show(shown.back());
    }
};

}  // namespace kestrelink::test
