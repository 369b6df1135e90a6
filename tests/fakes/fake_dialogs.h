#pragma once
// The window's message boxes as a record: each box is noted and closes at once, a question with
// `answer`. `on_show` runs while a box would be open (to look at the window then, or to let
// time pass under it).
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
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    std::function<void(const Shown&)> on_show;
    bool answer = true;

    void message(gui::MessageKind kind, const std::string& text) override {
        shown.push_back({kind, text});
        if (on_show) on_show(shown.back());
    }

    bool ask(const std::string& text) override {
        message(gui::MessageKind::question, text);
        return answer;
    }
};

}  // namespace kestrelink::test
