// The interpreter with real widgets on a private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/window_test.h"
#include "support/x11_windows.h"
#include "tk/hostile_texts.h"
#include "tk/owner.h"

namespace kestrelink::tk {
namespace {

namespace fs = std::filesystem;

using TkWindow = test::WindowTest;

// The same texts as in the test without a display, now through the options and contents of
// widgets, a linked variable and the clipboard. The widgets are made once and reused, so each
// round first replaces or deletes what the last one left.
TEST_F(TkWindow, WidgetsAndTheClipboardKeepEveryTextByteForByte) {
    test::TempDir dir;
    const fs::path marker = dir / "F";
    const std::vector<std::string> texts = hostile_texts(marker);
    Owner own(tk(), ".");
    const Var var = own.var();
    tk().call({"ttk::label", ".label"});
    // Shows the variable instead of a text of its own: reading its -text after `var.set` tells
    // whether the new value reached the widget.
    tk().call({"ttk::label", ".shown", "-textvariable", var.name()});
    tk().call({"ttk::entry", ".entry"});
    tk().call({"text", ".text"});
    tk().call({"ttk::treeview", ".tree", "-columns", Arg::list({"a", "b"})});
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        tk().call({".label", "configure", "-text", t});
        EXPECT_EQ(tk().call({".label", "cget", "-text"}).text(), t);
        var.set(t);
        EXPECT_EQ(tk().call({".shown", "cget", "-text"}).text(), t);
        tk().call({".entry", "delete", 0, "end"});
        tk().call({".entry", "insert", 0, t});
        EXPECT_EQ(tk().call({".entry", "get"}).text(), t);
        tk().call({".text", "delete", "1.0", "end"});
        tk().call({".text", "insert", "end", t});
        // A text widget keeps a line end of its own after the last character; "end-1c" leaves it
        // out of the comparison.
        EXPECT_EQ(tk().call({".text", "get", "1.0", "end-1c"}).text(), t);
        // -values is parsed as a list, so the text goes in as an element beside "x". The call
        // returns the id of the new row, which the next line reads back.
        const std::string row = tk().call({".tree", "insert", "", "end", "-values", Arg::list({t, "x"})}).text();
        EXPECT_EQ(tk().call({".tree", "item", row, "-values"}).items(), (std::vector<std::string>{t, "x"}));
        set_clipboard(tk(), t);
        EXPECT_EQ(tk().call({"clipboard", "get"}).text(), t);
    }
    // Lets waiting events and redraws run before the marker is looked for, so that a text
    // evaluated late would be noticed too.
    tk().update();
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(TkWindow, FailuresOfEventsAreReportedWithoutADialogAndTheNextEventRuns) {
    test::LogCapture log;
    Owner own(tk(), ".");
    std::vector<std::string> ran;
    struct NotAnException {};
    tk().call({"frame", ".f"});
    tk().call({"pack", ".f"});
    tk().call({"bind", ".f", "<<Std>>", tk().script({own.command([] { throw std::runtime_error("сбой"); })})});
    tk().call({"bind", ".f", "<<Other>>", tk().script({own.command([] { throw NotAnException{}; })})});
    // A binding script of Tk's own that fails is a background error.
    tk().call({"bind", ".f", "<<Tcl>>", "error {ошибка в сценарии}"});
    // Tk puts the path of the window in place of %W before it runs the script, so the callback
    // gets ".f" as its argument.
    tk().call(
        {"bind", ".f", "<<Fine>>", tk().script({own.command([&](const Args& a) { ran.push_back(a.at(0)); }), "%W"})});
    tk().update();
    // With "-when tail" the events wait in the queue and are handled by the update below, in this
    // order. By default `event generate` would handle each one at once, inside the call. The
    // working event comes last, after three failures.
    for (const char* event : {"<<Std>>", "<<Other>>", "<<Tcl>>", "<<Fine>>"})
        tk().call({"event", "generate", ".f", event, "-when", "tail"});
    tk().update();
    EXPECT_EQ(ran, std::vector<std::string>{".f"});
    EXPECT_TRUE(log.has(Level::Error, "Окно: сбой"));
    EXPECT_TRUE(log.has(Level::Error, "Окно: неизвестная ошибка"));
    EXPECT_TRUE(log.has(Level::Error, "Окно: ошибка в сценарии"));
    // Tk's own error dialog would be a further child of ".", so the frame alone shows that none
    // was opened.
    EXPECT_EQ(tk().call({"winfo", "children", "."}).items(), std::vector<std::string>{".f"});
}

TEST_F(TkWindow, AWidgetTakesItsCommandsAndVariablesWithItEvenFromInsideOne) {
    // The plain command list includes the widgets' own commands, so a window left behind changes
    // the count as much as a leftover callback does.
    const auto names = [&] {
        return std::pair(
            tk().call({"info", "commands"}).items().size() + tk().call({"info", "commands", "::kl::*"}).items().size(),
            tk().call({"info", "vars", "::kl::*"}).items());
    };
    const auto before = names();
    int after_destroy = 0;
    {
        tk().call({"toplevel", ".dialog"});
        tk().call({"ttk::frame", ".dialog.body"});
        Owner own(tk(), ".dialog");
        // The second owner is tied to a child of the dialog: destroying .dialog takes the child
        // along, and the names of both owners must go.
        Owner body(tk(), ".dialog.body");
        body.command([] {});
        body.var("в теле");
        const Var text = own.var("текст");
        // The button destroys the dialog, and with it the command that is running.
        const std::string close = own.command([&, text] {
            tk().call({"destroy", ".dialog"});
            after_destroy = static_cast<int>(text.name().size());
        });
        tk().call({"ttk::button", ".dialog.close", "-textvariable", text.name(), "-command", close});
        // Shows that the names were there to lose; otherwise the comparisons below would prove
        // nothing.
        EXPECT_NE(names(), before);
        tk().call({".dialog.close", "invoke"});
        tk().update();
        // Both owners are still in scope here, so the names went with the widget. After the block
        // the same check shows that the owners' destructors changed nothing further.
        EXPECT_EQ(names(), before);
    }
    EXPECT_GT(after_destroy, 0);
    EXPECT_EQ(names(), before);
}

TEST_F(TkWindow, TheWindowManagersCloseBoxReachesTheWindow) {
    Owner own(tk(), ".");
    bool asked = false;
    // Not a character beyond U+FFFF: Tk 8.6 writes those into the title as surrogate halves.
    const std::string title = "Kestrelink — проверка";
    tk().call({"wm", "title", ".", title});
    // With a handler of its own for this protocol the window is not destroyed by the request, so
    // the loop below can go on using it.
    tk().call({"wm", "protocol", ".", "WM_DELETE_WINDOW", own.command([&] { asked = true; })});
    tk().update();
    EXPECT_EQ(test::find_window("нет такого окна"), 0u);
    ASSERT_NE(test::find_window(title), 0u);
    ASSERT_TRUE(test::send_delete_window(title));
    // The request comes through the X server and may arrive after a given update, so events are
    // handled repeatedly until the flag is set or ten seconds pass.
    EXPECT_TRUE(test::wait_until(
        [&] {
            tk().update();
            return asked;
        },
        std::chrono::seconds(10)));
}

// A window that refuses `send` is gone from the display's list of interpreters, and a script sent
// to its name runs nowhere; its own commands go on working.
TEST_F(TkWindow, AWindowThatRefusesSendCanNoLongerBeReached) {
    // A second application on the same display, which plays the sender.
    Interp other;
    const std::string name = tk().call({"tk", "appname"}).text();
    const auto listed = [&] {
        const auto names = other.call({"winfo", "interps"}).items();
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Listed and reachable first, so that the failures further down can be put down to
    // `refuse_send`.
    ASSERT_TRUE(listed());
    EXPECT_EQ(other.call({"send", name, "set", "::reached", "1"}).text(), "1");

    tk().refuse_send();
    EXPECT_FALSE(listed());
    // Removes the trace of the first, successful send; a variable found at the end could then have
    // come from the second one alone.
    tk().unset_var("::reached");
    EXPECT_THROW(other.call({"send", name, "set", "::reached", "2"}), TkError);
    // Gives a script that was queued in spite of the error its chance to run before the variable
    // is looked for.
    tk().update();
    EXPECT_THROW(tk().get_var("::reached"), TkError);
    EXPECT_EQ(tk().call({"winfo", "exists", "."}).text(), "1");
}

}  // namespace
}  // namespace kestrelink::tk
