#include "gui/scrollable.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/wait_until.h"
#include "support/window_test.h"

namespace kestrelink::gui {
namespace {

// The list fills a window whose canvas is exactly this high, so a tenth of it is whole.
constexpr int HEIGHT = 400;
constexpr int UNIT = HEIGHT / 10;

class ScrollableList : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        tk().call({"wm", "geometry", ".", "300x" + std::to_string(HEIGHT) + "+0+0"});
        list_ = std::make_unique<Scrollable>(tk(), ".");
        tk().call({"pack", list_->path(), "-fill", "both", "-expand", 1});
    }
    void TearDown() override {
        list_.reset();
        WindowTest::TearDown();
    }

    Scrollable& list() { return *list_; }
    // Replaces the content of the list with `n` rows, as a tab redraws its cards.
    void rows(int n) {
        for (const std::string& child : tk().call({"winfo", "children", list().inner}).items())
            tk().call({"destroy", child});
        for (int i = 0; i < n; ++i) {
            const std::string row = tk().new_path(list().inner);
            tk().call({"label", row, "-text", "строка " + std::to_string(i), "-height", 1});
            tk().call({"pack", row, "-fill", "x"});
        }
        tk().update();
    }
    // The canvas y of the top of the view.
    long long top() { return static_cast<long long>(tk().call({list().canvas, "canvasy", 0}).real()); }
    std::string wheel_binding() { return tk().call({"bind", "all", "<MouseWheel>"}).text(); }
    // Moves the real pointer to (x, y) of `widget` and lets the crossing events arrive.
    void pointer_to(const std::string& widget, int x, int y, bool bound_after) {
        tk().call({"event", "generate", widget, "<Motion>", "-warp", 1, "-x", x, "-y", y});
        EXPECT_TRUE(test::wait_until(
            [&] {
                tk().update();
                return !wheel_binding().empty() == bound_after;
            },
            std::chrono::seconds(10)))
            << widget << " " << x << "," << y;
    }

private:
    std::unique_ptr<Scrollable> list_;
};

TEST_F(ScrollableList, TheWheelMovesWholeStepsOfATenthOfTheView) {
    rows(50);
    ASSERT_EQ(tk().call({"winfo", "height", list().canvas}).integer(), HEIGHT);
    struct Case {
        long long delta;
        long long moved;  // pixels, down is positive
    };
    const Case cases[] = {
        {120, -UNIT}, {-120, UNIT}, {240, -2 * UNIT}, {180, -UNIT}, {60, 0}, {-119, 0}, {-360, 3 * UNIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        tk().call({list().canvas, "yview", "moveto", 0.4});
        tk().update();
        const long long before = top();
        list()._wheel(c.delta);
        tk().update();
        EXPECT_EQ(top() - before, c.moved);
    }
}

TEST_F(ScrollableList, AShortListDoesNotScrollAndTheRegionFollowsTheContent) {
    rows(50);
    const auto region = [&] { return tk().call({list().canvas, "cget", "-scrollregion"}).items(); };
    EXPECT_GT(std::stod(region().at(3)), HEIGHT);
    rows(2);
    EXPECT_LT(std::stod(region().at(3)), HEIGHT);
    for (const long long delta : {120, -120, -360}) {
        list()._wheel(delta);
        tk().update();
        EXPECT_EQ(top(), 0);
    }
}

TEST_F(ScrollableList, TheWheelIsBoundForTheWholeWindowOnlyWhileThePointerIsOverTheList) {
    tk().call({"ttk::button", ".above", "-text", "Найти"});
    tk().call({"pack", ".above", "-before", list().path(), "-fill", "x"});
    const long long button = tk().call({"winfo", "reqheight", ".above"}).integer();
    tk().call({"wm", "geometry", ".", "300x" + std::to_string(HEIGHT + button)});
    rows(50);
    ASSERT_EQ(tk().call({"winfo", "height", list().canvas}).integer(), HEIGHT);
    EXPECT_EQ(wheel_binding(), "");
    // Onto the list, then onto a row inside it: still over the list.
    pointer_to(list().canvas, 150, 200, true);
    const std::string row = tk().call({"winfo", "children", list().inner}).items().at(10);
    pointer_to(row, 5, 5, true);
    // The X11 wheel buttons and a <MouseWheel> reach the list the pointer is over.
    tk().call({list().canvas, "yview", "moveto", 0.4});
    tk().update();
    const long long before = top();
    tk().call({"event", "generate", row, "<Button-5>"});
    tk().update();
    EXPECT_EQ(top() - before, UNIT);
    tk().call({"event", "generate", row, "<MouseWheel>", "-delta", 240});
    tk().update();
    EXPECT_EQ(top() - before, -UNIT);
    // Onto the button above the list: no list scrolls any more.
    pointer_to(".above", 5, 5, false);
    EXPECT_EQ(tk().call({"bind", "all", "<Button-4>"}).text(), "");
    EXPECT_EQ(tk().call({"bind", "all", "<Button-5>"}).text(), "");
}

TEST_F(ScrollableList, TheRowsAreAsWideAsTheCanvas) {
    rows(3);
    long long last = 0;
    for (const int width : {260, 500, 700}) {
        SCOPED_TRACE(width);
        tk().call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(HEIGHT)});
        tk().update();
        const long long canvas = tk().call({"winfo", "width", list().canvas}).integer();
        EXPECT_GT(canvas, last);
        EXPECT_EQ(tk().call({"winfo", "width", list().inner}).integer(), canvas);
        last = canvas;
    }
}

TEST_F(ScrollableList, ALeavingListTakesItsWidgetsAndCommands) {
    const auto names = [&] {
        return std::pair(tk().call({"info", "commands", "::kl::*"}).items(),
                         tk().call({"winfo", "children", "."}).items());
    };
    const auto before = names();
    {
        Scrollable other(tk(), ".");
        tk().call({"pack", other.path()});
        tk().update();
        EXPECT_NE(names(), before);
    }
    EXPECT_EQ(names(), before);
    // The frame destroyed first, by its tab: the list then has nothing left to take.
    {
        Scrollable other(tk(), ".");
        tk().call({"destroy", other.path()});
        EXPECT_EQ(names(), before);
    }
    EXPECT_EQ(names(), before);
}

}  // namespace
}  // namespace kestrelink::gui
