// Copy, paste, cut and select-all with Control whatever the keyboard layout.
#include "gui/ctrl_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/app_fixture.h"
#include "support/wait_until.h"
#include "support/x11_windows.h"

namespace kestrelink::gui {
namespace {

// The keys of a PC keyboard on X11 (evdev): c, v, x, a.
constexpr tk::KeyCodes X11_CODES{54, 55, 53, 38};

TEST(CtrlKeys, OnlyANonLatinSymbolOnALetterKeyInATextFieldActs) {
    struct Case {
        std::string keysym;
        long code;
        std::string cls;
        std::optional<std::string> event;
    };
    const Case windows[] = {
        // The Russian layout: the keys of C, V, X, A carry «с», «м», «ч», «ф».
        {"Cyrillic_es", 67, "TEntry", "<<Copy>>"},
        {"Cyrillic_em", 86, "Entry", "<<Paste>>"},
        {"Cyrillic_che", 88, "TCombobox", "<<Cut>>"},
        {"Cyrillic_ef", 65, "Text", "<<SelectAll>>"},
        {"Cyrillic_es", 67, "TSpinbox", "<<Copy>>"},
        // The Latin symbols, Caps Lock's capitals too: Tk's own bindings act alone.
        {"c", 67, "TEntry", std::nullopt},
        {"C", 67, "TEntry", std::nullopt},
        {"v", 86, "Text", std::nullopt},
        {"X", 88, "Entry", std::nullopt},
        {"a", 65, "Text", std::nullopt},
        // Any other key.
        {"Cyrillic_ka", 82, "TEntry", std::nullopt},
        {"s", 83, "TEntry", std::nullopt},
        {"Control_L", 17, "TEntry", std::nullopt},
        // Widgets that are no text field.
        {"Cyrillic_es", 67, "TButton", std::nullopt},
        {"Cyrillic_es", 67, "Listbox", std::nullopt},
        {"Cyrillic_ef", 65, "Treeview", std::nullopt},
        {"Cyrillic_es", 67, "Spinbox", std::nullopt},
        {"Cyrillic_es", 67, "Toplevel", std::nullopt},
    };
    for (const Case& c : windows) {
        SCOPED_TRACE(c.keysym + " " + std::to_string(c.code) + " " + c.cls);
        EXPECT_EQ(_ctrl_keys_any_layout({c.keysym, c.code, c.cls}, tk::WINDOWS_KEY_CODES), c.event);
    }
    const Case x11[] = {
        {"Cyrillic_es", 54, "TEntry", "<<Copy>>"},
        {"Cyrillic_em", 55, "Entry", "<<Paste>>"},
        {"Cyrillic_che", 53, "Text", "<<Cut>>"},
        {"Cyrillic_ef", 38, "Text", "<<SelectAll>>"},
        // Windows' codes mean other keys here.
        {"Cyrillic_es", 67, "TEntry", std::nullopt},
        {"c", 54, "TEntry", std::nullopt},
    };
    for (const Case& c : x11) {
        SCOPED_TRACE(c.keysym + " " + std::to_string(c.code) + " " + c.cls);
        EXPECT_EQ(_ctrl_keys_any_layout({c.keysym, c.code, c.cls}, X11_CODES), c.event);
    }
    // A letter that no key carries has no code: code 0 is never taken for it.
    EXPECT_EQ(_ctrl_keys_any_layout({"Cyrillic_es", 0, "TEntry"}, {0, 0, 0, 0}), std::nullopt);
}

using CtrlKeysInTheWindow = test::AppTest;

// The keys are pressed through the X server with its keyboard remapped. On Windows the layout is
// the system's, and Tk makes no key event for the symbol of a layout that is not active: there
// the table above is what is tested.
#ifndef _WIN32
TEST_F(CtrlKeysInTheWindow, ControlOnTheKeyOfCCopiesOnceInEitherLayout) {
    open();
    tk().call({"ttk::entry", ".e"});
    tk().call({"pack", ".e"});
    tk().call({".e", "insert", 0, "Касса 1 — склад"});
    tk().call({".e", "selection", "range", 0, 7});
    tk().call({"clipboard", "clear"});
    int copies = 0;
    tk().call({"bind", ".e", "<<Copy>>", "+" + tk().script({tk().command([&] { ++copies; })})});
    // What comes after the window's own handler for every widget: a break there skips it.
    int after_handler = 0;
    tk().call({"bind", "all", "<Control-KeyPress>", "+" + tk().script({tk().command([&] { ++after_handler; })})});
    tk().update();
    tk().call({"focus", "-force", ".e"});
    ASSERT_TRUE(test::wait_until([&] {
        tk().update();
        return tk().call({"focus"}).text() == ".e";
    }));
    const unsigned long window = std::strtoul(tk().call({"winfo", "id", ".e"}).text().c_str(), nullptr, 0);
    auto press_until_copies = [&](unsigned keycode, int n) {
        test::send_control_key(window, keycode);
        EXPECT_TRUE(test::wait_until([&] {
            tk().update();
            return copies >= n;
        }));
        // The press has been handled whole: nothing else of it is on its way.
        tk().update();
    };
    unsigned key_of_c = 0;
    {
        // The Russian layout: the key says «с»; the window's handler copies and ends the chain.
        const test::KeyRemap russian("c", "Cyrillic_es");
        key_of_c = russian.keycode();
        press_until_copies(key_of_c, 1);
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(after_handler, 0);
        EXPECT_EQ(tk().call({"clipboard", "get"}).text(), "Касса 1");
    }
    // The Latin layout again: Tk's own binding copies, the window's handler stands aside.
    tk().call({"clipboard", "clear"});
    press_until_copies(key_of_c, 2);
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(after_handler, 1);
    EXPECT_EQ(tk().call({"clipboard", "get"}).text(), "Касса 1");
}
#endif

}  // namespace
}  // namespace kestrelink::gui
