/*
 * Checks the colour chosen for a printer's status text and the small picture of the printer drawn
 * on a canvas. The colours are a plain table of texts. The picture is drawn on a real Tk canvas
 * and read back as items, their types, fills and points, not as pixels; the lamp and the badge are
 * found by their fill colours. The last test lays out the four kinds in a grid for a screenshot
 * and checks only that the image file is not empty.
 */
#include "gui/printer_picture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/look.h"
#include "support/window_test.h"
#include "support/xvfb.h"

namespace kestrelink::gui {
namespace {

// A word of trouble wins over a word of work wherever it stands: «печатает, нет бумаги» and «нет
// бумаги; печатает» are both red. The switch decides only between green and grey, when neither
// kind of word is found.
TEST(StatusColor, TroubleFirstThenWorkThenTheSwitch) {
    struct Case {
        const char* text;
        const char* enabled;   // the colour with enabled true
        const char* disabled;  // with enabled false
    };
    // Capitals make no difference («ОШИБКА», «ЗАНЯТ»). Naming paper is not trouble in itself:
    // «подайте бумагу вручную» counts as ready, as does an empty text. Toner running low is amber,
    // toner gone is red.
    const Case cases[] = {
        {"ОШИБКА", RED, RED},
        {"Пауза", RED, RED},
        {"печатает, нет бумаги", RED, RED},
        {"нет бумаги; печатает", RED, RED},
        {"открыта дверца", RED, RED},
        {"открыта крышка", RED, RED},
        {"требуется вмешательство", RED, RED},
        {"работает автономно", RED, RED},
        {"замятие бумаги", RED, RED},
        {"не в сети", RED, RED},
        {"нет тонера", RED, RED},
        {"мало тонера", AMBER, AMBER},
        {"печатает", AMBER, AMBER},
        {"ЗАНЯТ", AMBER, AMBER},
        {"готов", GREEN, GREY},
        {"подайте бумагу вручную", GREEN, GREY},
        {"проблема с бумагой", GREEN, GREY},
        {"", GREEN, GREY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(status_color(c.text), c.enabled) << c.text;
        EXPECT_EQ(status_color(c.text, false), c.disabled) << c.text;
    }
}

// Gives each test a fresh canvas `.c` of 110 by 92 and reads back what was drawn on it.
class PrinterPicture : public test::WindowTest {
protected:
    void SetUp() override {
        // The base class goes first: the canvas needs the interpreter it prepares.
        WindowTest::SetUp();
        tk().call({"canvas", ".c", "-width", 110, "-height", 92});
    }
    tk::Widget canvas() { return tk::Widget(tk(), ".c"); }
    std::vector<std::string> items() { return tk().call({".c", "find", "all"}).items(); }
    // The items filled with `colour`.
    std::vector<std::string> filled(const std::string& colour) {
        std::vector<std::string> out;
        for (const std::string& id : items()) {
            // Tk returns a colour as it was written, so "white" would not match "#ffffff". Asking
            // for `-fill` also needs items that have it, such as shapes and text; for an image
            // item Tk reports an error.
            if (tk().call({".c", "itemcget", id, "-fill"}).text() == colour) out.push_back(id);
        }
        return out;
    }
    std::vector<double> coords(const std::string& id) {
        std::vector<double> out;
        for (const std::string& v : tk().call({".c", "coords", id}).items())
            out.push_back(std::stod(v));
        return out;
    }
    // Every item as its type and points, in drawing order.
    std::vector<std::pair<std::string, std::vector<double>>> picture() {
        // The items' ids are left out because a redraw gives new ones, so two drawings of the same
        // picture compare equal.
        std::vector<std::pair<std::string, std::vector<double>>> out;
        for (const std::string& id : items())
            out.emplace_back(tk().call({".c", "type", id}).text(), coords(id));
        return out;
    }
};

// A colour nothing else in the picture uses, so counting the items filled with it counts lamps.
constexpr const char* LAMP = "#123456";

TEST_F(PrinterPicture, ItemsOfEachKindWithLampAndBadge) {
    struct Case {
        std::string kind;
        size_t items;  // without the badge
        bool lamp;
    };
    // An empty or unknown kind has as many items as the office printer, and so has "Receipt",
    // since case matters. The virtual printer has no lamp.
    const Case cases[] = {
        {"office", 9, true}, {"receipt", 7, true}, {"label", 7, true},   {"virtual", 3, false},
        {"", 9, true},       {"Receipt", 9, true}, {"принтер", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Both drawings go on the same canvas, so the counts also need each draw to clear the
        // last. The badge adds four items: the office picture goes from 9 to 13, the virtual one
        // from 3 to 7.
        for (const bool shared : {false, true}) {
            draw_printer(canvas(), c.kind, LAMP, shared);
            EXPECT_EQ(items().size(), c.items + (shared ? 4 : 0));
            EXPECT_EQ(filled(LAMP).size(), c.lamp ? 1u : 0u);
            EXPECT_EQ(filled(ACCENT).size(), shared ? 1u : 0u);
        }
    }
}

TEST_F(PrinterPicture, LampFollowsTheCentreAndBadgeTheRightEdge) {
    struct Case {
        int w;
        std::vector<double> lamp, disc, dot;
    };
    // One pixel more of width moves the badge by one, its disc from 81 to 82, but leaves the lamp
    // at 83: in whole numbers half of 110 and half of 111 are both 55.
    const Case cases[] = {
        {110, {83, 40, 91, 48}, {81, 3, 107, 29}, {92.4, 19.4, 95.6, 22.6}},
        {111, {83, 40, 91, 48}, {82, 3, 108, 29}, {93.4, 19.4, 96.6, 22.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        draw_printer(canvas(), "office", LAMP, true, c.w);
        ASSERT_EQ(filled(LAMP).size(), 1u);
        EXPECT_EQ(coords(filled(LAMP)[0]), c.lamp);
        ASSERT_EQ(filled(ACCENT).size(), 1u);
        EXPECT_EQ(coords(filled(ACCENT)[0]), c.disc);
        ASSERT_EQ(filled("white").size(), 1u);
        const std::vector<double> dot = coords(filled("white")[0]);
        ASSERT_EQ(dot.size(), 4u);
        // The dot has fractions such as 92.4, which binary numbers hold only nearly, hence the
        // tolerance; the lamp and the disc have whole coordinates and are compared exactly.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(dot[i], c.dot[i], 1e-9);
    }
}

// Drawing without the badge must remove the old one: 11 items become 7. The shared picture drawn
// again with a height of 300 must match the first in types, points and order.
TEST_F(PrinterPicture, ARedrawReplacesThePictureAndTheHeightChangesNothing) {
    draw_printer(canvas(), "label", LAMP, true);
    const auto shared_label = picture();
    draw_printer(canvas(), "label", LAMP, false);
    EXPECT_EQ(items().size(), 7u);
    EXPECT_TRUE(filled(ACCENT).empty());
    draw_printer(canvas(), "label", LAMP, true, 110, 300);
    EXPECT_EQ(picture(), shared_label);
}

// For a person to look at: build/screenshots/printer_pictures.png.
TEST_F(PrinterPicture, ScreenshotOfTheFourPicturesSharedAndNot) {
    tk().call({"wm", "geometry", ".", "+0+0"});
    tk().call({".", "configure", "-background", BG});
    const char* kinds[] = {"office", "receipt", "label", "virtual"};
    // One lamp colour for each column; the grey one does not show, as the virtual printer has no
    // lamp.
    const char* lamps[] = {GREEN, AMBER, RED, GREY};
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col) {
            const std::string c = ".p" + std::to_string(row) + std::to_string(col);
            // Without a highlight border the canvas takes up exactly 110 by 92; Tk would otherwise
            // add the border round it.
            tk().call({"canvas", c, "-width", 110, "-height", 92, "-background", CARD, "-highlightthickness", 0});
            tk().call({"grid", c, "-row", row, "-column", col, "-padx", 6, "-pady", 6});
            draw_printer(tk::Widget(tk(), c), kinds[col], lamps[col], row == 1);
        }
    }
    tk().call(
        {"label", ".title", "-text", "🖥 Принтер", "-font", FONT_B, "-background", BG, "-foreground", INK});
    tk().call({"grid", ".title", "-row", 2, "-column", 0, "-columnspan", 4, "-sticky", "w", "-padx", 6});
    // Lays out and draws the widgets, which until then are only queued, so that the screenshot has
    // something to show.
    tk().update();
    const std::string png = test::save_screenshot("printer_pictures");
    EXPECT_GT(std::filesystem::file_size(png), 0u);
}

}  // namespace
}  // namespace kestrelink::gui
