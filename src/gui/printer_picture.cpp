/*
 * Turns a printer's status text into a colour and draws the printer on a canvas from plain Tk
 * items. draw_printer clears the canvas, picks one drawing by the kind and adds the shared badge
 * last; the drawings place their items around the middle `cx` at fixed heights. Tk stacks a later
 * item above the earlier ones, so the order of the calls decides what covers what.
 */
#include "gui/printer_picture.h"

#include "gui/look.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

// Looked for as parts of the lower-cased status, so they must be written in lower case here; a
// stem such as "открыт" also finds "открыта".
constexpr std::string_view RED_WORDS[] = {"ошибка", "нет бумаги", "замятие",       "не в сети", "автономно",
                                          "открыт", "нет тонера", "вмешательство", "пауза"};
constexpr std::string_view AMBER_WORDS[] = {"печатает", "занят", "мало"};

// The picture's colours.
constexpr const char* BODY = "#5b6b82";
constexpr const char* DARK = "#3e4a5c";
constexpr const char* PAPER = "#ffffff";
constexpr const char* EDGE = "#c9d1dc";
constexpr const char* PRINTED = "#b8c0cc";   // lines on the paper
constexpr const char* ROLL = "#f3f4f6";      // the label roll
constexpr const char* DOCUMENT = "#8a96a8";  // outline and "PDF" of the virtual printer
constexpr const char* FOLD = "#dfe4ea";      // the document's folded corner
constexpr const char* PANEL = "#7d8ca3";     // the office printer's control strip

// What the picture's items are built from: the item type, its points, then its options.
struct Item {
    const char* type;
    std::vector<double> points;
    std::vector<tk::Arg> options;
};

void create(const tk::Widget& c, const Item& item) {
    std::vector<tk::Arg> args{c, "create", item.type};
    args.insert(args.end(), item.points.begin(), item.points.end());
    args.insert(args.end(), item.options.begin(), item.options.end());
    c.interp().call(args);
}

bool contains_any(const std::string& text, const auto& words) {
    for (std::string_view w : words) {
        if (text.find(w) != std::string::npos) return true;
    }
    return false;
}

// The paper comes first, its top edge a zigzag between y 8 and 12. The body drawn over it from y
// 30 hides its last 4 pixels, so the sheet seems to come out of the slot.
void draw_receipt(const tk::Widget& c, double cx, const std::string& led) {
    create(c, {"polygon",
               {cx - 16, 34, cx + 16, 34, cx + 16, 8, cx + 10, 12, cx + 4, 8, cx - 2, 12, cx - 8, 8, cx - 14, 12,
                cx - 16, 8},
               {"-fill", PAPER, "-outline", EDGE}});
    for (int i = 0; i < 3; ++i)
        create(c, {"line", {cx - 11, 17.0 + 5 * i, cx + 11, 17.0 + 5 * i}, {"-fill", PRINTED}});
    _rrect(c, cx - 30, 30, cx + 30, 78, 8, {"-fill", BODY, "-outline", DARK});
    create(c, {"rectangle", {cx - 20, 30, cx + 20, 36}, {"-fill", DARK, "-outline", DARK}});
    create(c, {"oval", {cx + 16, 64, cx + 24, 72}, {"-fill", led, "-outline", ""}});
}

void draw_label(const tk::Widget& c, double cx, const std::string& led) {
    _rrect(c, cx - 38, 22, cx + 38, 74, 8, {"-fill", BODY, "-outline", DARK});
    // The roll and the hub drawn next share the centre (cx − 6, 44), with radii 14 and 4: moving
    // one means moving the other.
    create(c, {"oval", {cx - 20, 30, cx + 8, 58}, {"-fill", ROLL, "-outline", EDGE, "-width", 2}});
    create(c, {"oval", {cx - 10, 40, cx - 2, 48}, {"-fill", DARK, "-outline", ""}});
    create(c, {"rectangle", {cx - 30, 74, cx + 30, 88}, {"-fill", PAPER, "-outline", EDGE}});
    create(c, {"line", {cx - 10, 74, cx - 10, 88}, {"-fill", EDGE}});
    create(c, {"line", {cx + 10, 74, cx + 10, 88}, {"-fill", EDGE}});
    create(c, {"oval", {cx + 22, 30, cx + 30, 38}, {"-fill", led, "-outline", ""}});
}

void draw_virtual(const tk::Widget& c, double cx) {
    create(c, {"polygon",
               {cx - 24, 12, cx + 12, 12, cx + 26, 26, cx + 26, 84, cx - 24, 84},
               {"-fill", PAPER, "-outline", DOCUMENT, "-width", 2}});
    // The fold's long side is the slanted edge from (cx + 12, 12) to (cx + 26, 26) where the page
    // above has its corner cut off.
    create(c, {"polygon", {cx + 12, 12, cx + 12, 26, cx + 26, 26}, {"-fill", FOLD, "-outline", DOCUMENT}});
    create(c, {"text", {cx, 56}, {"-text", "PDF", "-font", tk::Font{"Segoe UI Semibold", 13}, "-fill", DOCUMENT}});
}

void draw_office(const tk::Widget& c, double cx, const std::string& led) {
    create(c, {"rectangle", {cx - 22, 10, cx + 22, 34}, {"-fill", PAPER, "-outline", EDGE}});
    for (int i = 0; i < 3; ++i)
        create(c, {"line", {cx - 15, 16.0 + 5 * i, cx + 15, 16.0 + 5 * i}, {"-fill", PRINTED}});
    _rrect(c, cx - 44, 30, cx + 44, 70, 9, {"-fill", BODY, "-outline", DARK});
    create(c, {"rectangle", {cx - 30, 70, cx + 30, 82}, {"-fill", DARK, "-outline", DARK}});
    // Starts inside the dark slot (y 70 to 82) and ends 4 pixels below it, so the sheet seems to
    // hang out.
    create(c, {"rectangle", {cx - 24, 76, cx + 24, 86}, {"-fill", PAPER, "-outline", EDGE}});
    create(c, {"oval", {cx + 28, 40, cx + 36, 48}, {"-fill", led, "-outline", ""}});
    create(c, {"rectangle", {cx - 34, 42, cx - 10, 46}, {"-fill", PANEL, "-outline", ""}});
}

// Half the width, rounded down also for an odd or negative one.
int half_down(int w) {
    // Plain division rounds toward zero: −3 / 2 would be −1, while this gives −((3 + 1) / 2) = −2;
    // 5 gives 2.
    return w >= 0 ? w / 2 : -((-w + 1) / 2);
}

}  // namespace

std::string status_color(std::string_view text, bool enabled) {
    const std::string s = lower(text);
    // Trouble wins over work: a text with both "печатает" and "замятие" is RED. `enabled` counts
    // only when no word matched.
    if (contains_any(s, RED_WORDS)) return RED;
    if (contains_any(s, AMBER_WORDS)) return AMBER;
    return enabled ? GREEN : GREY;
}

std::string _rrect(const tk::Widget& c, double x1, double y1, double x2, double y2, double r,
                   const std::vector<tk::Arg>& options) {
    // The points run clockwise from the top left. Tk's smoothing runs through the midpoints
    // between neighbouring points, so the visible bend starts r / 2 from a corner: 4 pixels for r
    // = 8. With `r` above half the shorter side the points would cross over.
    std::vector<tk::Arg> args{c,      "create", "polygon", x1 + r, y1,     x2 - r, y1, x2,        y1, x2,
                              y1 + r, x2,       y2 - r,    x2,     y2,     x2 - r, y2, x1 + r,    y2, x1,
                              y2,     x1,       y2 - r,    x1,     y1 + r, x1,     y1, "-smooth", 1};
    args.insert(args.end(), options.begin(), options.end());
    return c.interp().call(args).text();
}

void draw_printer(const tk::Widget& c, const std::string& kind, const std::string& led, bool shared, int w, int) {
    c.call({"delete", "all"});
    const double cx = half_down(w);
    if (kind == "receipt")
        draw_receipt(c, cx, led);
    else if (kind == "label")
        draw_label(c, cx, led);
    else if (kind == "virtual")
        draw_virtual(c, cx);
    else
        draw_office(c, cx, led);
    if (shared) draw_shared_badge(c, w);
}

void draw_shared_badge(const tk::Widget& c, int w) {
    const double x = w - 16, y = 16;
    create(c, {"oval", {x - 13, y - 13, x + 13, y + 13}, {"-fill", ACCENT, "-outline", ""}});
    // Both arcs are the top quarter, 45° to 135°, of circles centred on (x, y + 3); the dot's
    // centre lies 2 pixels below that.
    for (const double r : {9.0, 5.5})
        create(c, {"arc",
                   {x - r, y - r + 3, x + r, y + r + 3},
                   {"-start", 45, "-extent", 90, "-style", "arc", "-outline", "white", "-width", 2}});
    create(c, {"oval", {x - 1.6, y + 3.4, x + 1.6, y + 6.6}, {"-fill", "white", "-outline", ""}});
}

}  // namespace kestrelink::gui
