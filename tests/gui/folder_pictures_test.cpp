// The folder and drive pictures, and bringing a dialog to the front, on a real canvas.
#include "gui/folder_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/folder_common.h"
#include "gui/look.h"
#include "support/window_test.h"

namespace kestrelink::gui {
namespace {

// Gives each test a canvas .c, 200 wide and 92 high, in the window WindowTest prepares. The
// drawing functions paint on it, and the helpers ask Tk for what was drawn, item by item.
class FolderPicture : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        tk().call({"canvas", ".c", "-width", 200, "-height", 92});
    }
    tk::Widget canvas() { return tk::Widget(tk(), ".c"); }
    // Tk lists the items from the lowest to the topmost, so an index here stands for a place in
    // the drawing order. An item added in the middle of a picture shifts the indexes the tests use
    // after it.
    std::vector<std::string> items() { return tk().call({".c", "find", "all"}).items(); }
    std::string option(const std::string& id, const char* name) {
        return tk().call({".c", "itemcget", id, name}).text();
    }
    std::vector<double> coords(const std::string& id) {
        std::vector<double> out;
        // Tk answers coordinates as text such as 81.0; as numbers they compare equal to the whole
        // values in the tests.
        for (const std::string& v : tk().call({".c", "coords", id}).items())
            out.push_back(std::stod(v));
        return out;
    }
};

TEST_F(FolderPicture, FolderItemsColoursAndBadge) {
    struct Case {
        bool shared, ok;
        size_t items;
        const char* body;
        const char* dark;
    } cases[] = {
        {false, true, 3, "#f2b43a", "#d1921a"},
        {true, true, 7, "#f2b43a", "#d1921a"},
        {true, false, 7, "#c9cfd8", "#9aa3ad"},
        {false, false, 3, "#c9cfd8", "#9aa3ad"},
    };
    // The cases share one canvas, so the counts also prove that each draw clears the last:
    // otherwise the second case would find 3 + 7 = 10 items. The four extra items depend on shared
    // alone, the colours of the first three on ok alone.
    for (const Case& c : cases) {
        draw_folder(canvas(), c.shared, c.ok);
        const auto ids = items();
        // ASSERT leaves the test on a wrong count, before an index past the end is read.
        ASSERT_EQ(ids.size(), c.items) << c.shared << c.ok;
        EXPECT_EQ(option(ids[0], "-fill"), c.dark);
        EXPECT_EQ(option(ids[0], "-outline"), c.dark);
        EXPECT_EQ(option(ids[1], "-fill"), "#ffffff");
        EXPECT_EQ(option(ids[2], "-fill"), c.body);
        EXPECT_EQ(option(ids[2], "-outline"), c.dark);
        if (c.shared) {
            EXPECT_EQ(option(ids[3], "-fill"), ACCENT);  // the badge keeps its colours
            EXPECT_EQ(option(ids[4], "-outline"), "white");
            EXPECT_EQ(option(ids[6], "-fill"), "white");
        }
    }
}

TEST_F(FolderPicture, TheBadgeFollowsTheWidthAndTheFolderStays) {
    // The canvas is still 200 wide, so the badge follows the width passed in: its centre is 16
    // from the right edge, 110 - 16 = 94, and 94 - 13 = 81.
    draw_folder(canvas(), true, true, 110);
    const auto narrow = items();
    const std::vector<double> folder = coords(narrow[2]);
    EXPECT_EQ(coords(narrow[3]), (std::vector<double>{81, 3, 107, 29}));
    draw_folder(canvas(), true, true, 200, 300);
    const auto wide = items();
    ASSERT_EQ(wide.size(), 7u);  // the redraw replaced the picture
    EXPECT_EQ(coords(wide[2]), folder);
    EXPECT_EQ(coords(wide[3]), (std::vector<double>{171, 3, 197, 29}));  // centred on (184, 16)
}

TEST_F(FolderPicture, DriveInBothStates) {
    struct Case {
        bool ok;
        const char* col;
        const char* lamp;
    } cases[] = {{true, "#5b6b82", GREEN}, {false, "#9aa3ad", RED}};
    for (const Case& c : cases) {
        // A shared folder goes first to give the drive something to replace: were its 7 items
        // left, there would be 15.
        draw_folder(canvas(), true);
        draw_drive(canvas(), "Z", c.ok);
        const auto ids = items();
        ASSERT_EQ(ids.size(), 8u);
        EXPECT_EQ(option(ids[0], "-fill"), c.col);
        EXPECT_EQ(option(ids[0], "-outline"), "#3e4a5c");
        EXPECT_EQ(option(ids[1], "-fill"), "#3e4a5c");
        EXPECT_EQ(option(ids[2], "-fill"), c.lamp);
        EXPECT_EQ(option(ids[3], "-text"), "Z:");
        EXPECT_EQ(option(ids[3], "-fill"), "white");
        for (size_t i = 4; i < 8; ++i)
            EXPECT_EQ(option(ids[i], "-fill"), c.col) << i;
        EXPECT_EQ(coords(ids[4]), (std::vector<double>{37, 70, 37, 80}));
        EXPECT_EQ(coords(ids[7]), (std::vector<double>{30, 80, 80, 80}));
    }
}

TEST_F(FolderPicture, BringFrontOnAClosedDialogDoesNothing) {
    tk().call({"toplevel", ".d"});
    bring_front(tk(), ".d");
    tk().call({"destroy", ".d"});  // closed within the 300 ms: the reset finds nothing
    EXPECT_NO_THROW(bring_front(tk(), ".d"));
    // With only a time, after sleeps without serving events. The reset is therefore overdue but
    // still waiting when update() runs it, with the dialog already gone.
    tk().call({"after", 350});
    EXPECT_NO_THROW(tk().update());
}

}  // namespace
}  // namespace kestrelink::gui
