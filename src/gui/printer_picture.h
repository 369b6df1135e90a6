#pragma once
// The printer cards' status colour and picture. The drawings touch nothing but the canvas they
// are given; every call clears it and draws the whole picture again.
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.h"

namespace kestrelink::gui {

// RED when the lower-cased text holds a word of trouble anywhere ("ошибка", "нет бумаги", …),
// else AMBER for work in progress or low supplies ("печатает", "занят", "мало"), else GREEN, or
// GREY for a printer that is not enabled.
std::string status_color(std::string_view text, bool enabled = true);

// A rectangle with rounded corners: one smoothed polygon through twelve points, the corners
// acting as control points. `options` ("-fill", colour, …) follow the points. Its item id.
std::string _rrect(const tk::Widget& c, double x1, double y1, double x2, double y2, double r,
                   const std::vector<tk::Arg>& options = {});

// The picture of a printer of `kind` ("receipt", "label", "virtual"; any other text, case
// included, is the office printer) centred in a canvas `w` pixels wide and laid out for 92
// pixels of height (`h` is not consulted), with its status lamp in `led` (none for "virtual")
// and the shared badge when `shared`.
void draw_printer(const tk::Widget& c, const std::string& kind, const std::string& led, bool shared, int w = 110,
                  int h = 92);

// The "shared" badge, a disc with a wireless sign, in the top right corner of a canvas `w`
// pixels wide (centred on w − 16, 16): four items on top of what is there.
void draw_shared_badge(const tk::Widget& c, int w);

}  // namespace kestrelink::gui
