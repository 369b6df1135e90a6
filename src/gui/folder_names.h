#pragma once
// What the folder cards and dialogs take from the window's shared look, in one place: the
// palette (ACCENT, BG, CARD, GREEN, GREY, INK, MUTED, RED), the fonts (FONT, FONT_B, FONT_S),
// the scrolling list `Scrollable`, `adapter_label` and `save_gui_settings`. Nothing else of the
// window's look is used by them.
#include "common/gui_settings.h"
#include "gui/look.h"
#include "gui/scrollable.h"

namespace kestrelink::gui {

using kestrelink::save_gui_settings;

}  // namespace kestrelink::gui
