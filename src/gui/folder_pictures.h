#pragma once
// The pictures of the folder cards: a folder (with the "shared" badge when it is offered to the
// network) and a network drive with its letter. Each call clears the canvas and draws the whole
// picture again, laid out for 110 × 92 pixels; only the folder's badge follows the width.
#include <string>

#include "tk/interp.h"

namespace kestrelink::gui {

inline constexpr const char* FOLDER_C = "#f2b43a";     // the folder's front flap
inline constexpr const char* FOLDER_DARK = "#d1921a";  // its back, tab and outline

// Grey when not `ok`; the badge (always in its own colours) centred on (w − 16, 16) when `shared`.
// `h` is not consulted.
void draw_folder(const tk::Widget& c, bool shared, bool ok = true, int w = 110, int h = 92);

// The drive with "letter:" on it; a GREEN lamp when `ok`, else a greyed body and a RED lamp.
// `w` and `h` are not consulted.
void draw_drive(const tk::Widget& c, const std::string& letter, bool ok, int w = 110, int h = 92);

}  // namespace kestrelink::gui
