// The test's X display reached from inside a network namespace of the test's own. The private X
// server listens under its abstract socket name alone, which belongs to the network namespace it
// runs in: a program inside another one finds no server at ":N" but through the door that
// NamespaceDisplay opens there, and what it draws shows on the test's screen.
#include "support/where_tests_run.h"
#ifndef _WIN32

#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros (None, Bool) would take.
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "support/namespace_display.h"
#include "support/net_namespace.h"
#include "support/xvfb.h"

namespace kestrelink {
namespace {

constexpr const char* PAINT = "#2f5683";    // what the program inside paints the screen with
constexpr const char* COLOUR = "KL_PAINT";  // tells the program inside the colour

TEST(NamespaceDisplay, CarriesTheTestsDisplayIntoTheNamespace) {
    if (auto why = test::cannot_build_namespace()) GTEST_SKIP() << *why;
    test::Xvfb xvfb;
    test::Namespace ns("display");
    ASSERT_TRUE(ns.ok());
    EXPECT_FALSE(ns.run_test_inside("NamespaceDisplay.Inside", {{COLOUR, PAINT}})) << "no door, yet a display inside";
    {
        const test::NamespaceDisplay door(ns);
        ASSERT_EQ(door.failure(), "");
        ASSERT_TRUE(ns.run_test_inside("NamespaceDisplay.Inside", {{COLOUR, PAINT}}));
        EXPECT_EQ(test::picture_colour(test::save_screenshot("namespace_display"), 640, 400), PAINT);
    }
    EXPECT_FALSE(ns.run_test_inside("NamespaceDisplay.Inside", {{COLOUR, "#000000"}})) << "the door stayed open";
}

// Paints the whole screen of DISPLAY in the colour it is given.
TEST(NamespaceDisplay, Inside) {
    if (!test::inside_namespace()) GTEST_SKIP() << "runs inside the namespace that the outer test builds";
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "no X server at DISPLAY=" << std::getenv("DISPLAY");
    XColor colour{};
    ASSERT_TRUE(XParseColor(d, DefaultColormap(d, DefaultScreen(d)), std::getenv(COLOUR), &colour));
    ASSERT_TRUE(XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &colour));
    XSetWindowBackground(d, DefaultRootWindow(d), colour.pixel);
    XClearWindow(d, DefaultRootWindow(d));
    XSync(d, False);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace kestrelink

#else
KL_LINUX_ONLY_FILE(E2eNamespaceDisplay, "a network namespace and an X server of the test's own")
#endif
