#pragma once
// The layout every folder card shares: a white frame with a 1-pixel border in the card's
// colour, the 110 × 92 picture at the left spanning the rows, the texts in the one column that
// stretches, and the buttons stacked at the right, each as wide as the column.
#include <string>
#include <vector>

#include "tk/fonts.h"
#include "tk/interp.h"

namespace kestrelink::gui {

inline constexpr const char* BORDER_GOOD = "#8fd3a8";  // a connected drive, a saved one
inline constexpr const char* BORDER_PLAIN = "#d7dde5";

struct CardParts {
    std::string frame;    // the card
    std::string canvas;   // the picture
    std::string buttons;  // the button column
};

// The card's frame under `master` with its canvas and button column; nothing is placed in
// `master`.
CardParts build_card(tk::Interp& tk, const std::string& master, const char* border);

// A text of column 1 in `row`; `extra` grid options follow the usual ones (sticky west).
std::string card_text(tk::Interp& tk, const CardParts& card, int row, const std::string& text, const char* colour,
                      const tk::Font& font, const std::vector<tk::Arg>& extra = {});

// A button at the bottom of the button column running `command` (a command name).
std::string card_button(tk::Interp& tk, const CardParts& card, const std::string& text, const std::string& command,
                        bool accent = false);

}  // namespace kestrelink::gui
