// Tk's own message boxes: a question answered by its buttons, an error box over a dialog.
#include "gui/dialogs.h"

#include <gtest/gtest.h>

#include <functional>

#include "gui/message_box.h"
#include "support/window_test.h"

namespace kestrelink::gui {
namespace {

using test::WindowTest;

class TkBoxes : public WindowTest {
protected:
    // Presses `button` of the box over `parent` once it is on the screen; notes its title and text.
    void press_when_shown(const std::string& parent, const std::string& button) {
        press_ = [this, parent, button] {
            const auto box = test::shown_box(tk(), parent);
            if (!box) {
                tk().after(50, press_);
                return;
            }
            title = box->title;
            message = box->message;
            test::press_box(tk(), parent, button);
        };
        tk().after(50, press_);
    }
    std::string title, message;

private:
    std::function<void()> press_;
};

TEST_F(TkBoxes, AQuestionIsYesOnlyForYes) {
    const auto boxes = tk_dialogs(tk());
    struct Case {
        const char* button;
        bool yes;
    };
    for (const Case c : {Case{"no", false}, Case{"yes", true}}) {
        SCOPED_TRACE(c.button);
        press_when_shown(".", c.button);
        EXPECT_EQ(boxes->ask("Удалить принтер «[x] $y» с этого компьютера?"), c.yes);
        EXPECT_EQ(title, "Kestrelink");
        EXPECT_EQ(message, "Удалить принтер «[x] $y» с этого компьютера?");
    }
}

TEST_F(TkBoxes, ADialogsErrorBoxBelongsToTheDialog) {
    const auto boxes = tk_dialogs(tk());
    tk().call({"toplevel", ".dlg"});
    press_when_shown(".dlg", "ok");
    boxes->error_in(".dlg", "Укажите имя принтера");
    EXPECT_EQ(title, "Kestrelink");
    EXPECT_EQ(message, "Укажите имя принтера");
    EXPECT_EQ(tk().call({"winfo", "exists", ".dlg"}).integer(), 1);
}

}  // namespace
}  // namespace kestrelink::gui
