#pragma once
// The window's message boxes as a record: each box is noted and closes at once, a question with
// `yes` as its answer. `on_show` runs while a box would be open (to look at the window then).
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
        std::string owner = "";  // the dialog window a box belongs to; empty for the main window
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> shown;
    std::function<void(const Shown&)> on_show;
    bool yes = true;
    // What the folder chooser answers ("": cancelled), and the dialogs it was opened over.
    std::string chosen;
    std::vector<std::string> choosers;

    void message(gui::MessageKind kind, const std::string& text) override { show({kind, text}); }

    bool ask(const std::string& text) override {
        show({gui::MessageKind::question, text});
        return yes;
    }

    void error_in(const std::string& owner, const std::string& text) override {
        show({gui::MessageKind::error, text, owner});
    }

    std::string choose_folder(const std::string& owner, const std::string&) override {
        choosers.push_back(owner);
        return chosen;
    }

private:
    void show(Shown s) {
        shown.push_back(std::move(s));
        if (on_show) on_show(shown.back());
    }
};

}  // namespace kestrelink::test
