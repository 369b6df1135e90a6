/*
 * Draws the two card pictures from canvas primitives at fixed coordinates. Later items cover
 * earlier ones, so the order of the calls sets what lies in front, and clearing first lets a
 * picture be drawn again on the same canvas.
 */
#include "gui/folder_pictures.h"

#include "gui/folder_names.h"
#include "gui/printer_picture.h"

namespace kestrelink::gui {

namespace {

constexpr const char* GREY_BODY = "#c9cfd8";
constexpr const char* GREY_DARK = "#9aa3ad";
constexpr const char* SHEET = "#ffffff";
constexpr const char* SHEET_EDGE = "#e5e7eb";
constexpr const char* DRIVE = "#5b6b82";
constexpr const char* DRIVE_OFF = "#9aa3ad";
constexpr const char* DRIVE_EDGE = "#3e4a5c";

}  // namespace

void draw_folder(const tk::Widget& c, bool shared, bool ok, int w, int /*h*/) {
    c.call({"delete", "all"});
    const char* body = ok ? FOLDER_C : GREY_BODY;
    const char* dark = ok ? FOLDER_DARK : GREY_DARK;
    // The back with its tab comes first, then the sheet, then the front flap that hides the
    // sheet's lower part. The badge is drawn last so that nothing covers it.
    c.call({"create", "polygon", 14, 22, 44, 22, 52, 30, 96, 30, 96, 78, 14, 78, "-fill", dark, "-outline", dark});
    c.call({"create", "rectangle", 22, 34, 88, 72, "-fill", SHEET, "-outline", SHEET_EDGE});
    c.call({"create", "polygon", 10, 40, 100, 40, 94, 80, 16, 80, "-fill", body, "-outline", dark});
    if (shared) draw_shared_badge(c, w);
}

void draw_drive(const tk::Widget& c, const std::string& letter, bool ok, int /*w*/, int /*h*/) {
    c.call({"delete", "all"});
    const char* col = ok ? DRIVE : DRIVE_OFF;
    c.call({"create", "rectangle", 14, 34, 96, 70, "-fill", col, "-outline", DRIVE_EDGE});
    c.call({"create", "line", 14, 60, 96, 60, "-fill", DRIVE_EDGE, "-width", 1});
    // The lamp follows `ok` separately from the body colour, so the state shows as red or green as
    // well as grey.
    c.call({"create", "oval", 80, 63, 86, 69, "-fill", ok ? GREEN : RED, "-outline", ""});
    c.call({"create", "text", 55, 47, "-text", letter + ":", "-fill", "white", "-font",
            tk::Font{"Segoe UI Semibold", 15}});
    // The body runs from 14 to 96, so its middle is 55; the legs stand at 37, 55 and 73 and end on
    // the base line at 80.
    for (const int x : {55 - 18, 55, 55 + 18})
        c.call({"create", "line", x, 70, x, 80, "-fill", col, "-width", 2});
    c.call({"create", "line", 30, 80, 80, 80, "-fill", col, "-width", 2});
}

}  // namespace kestrelink::gui
