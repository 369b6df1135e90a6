#pragma once
// The frame every card of the window is built on: white, with a 1-pixel border in the card's
// colour (look.h), the 110 × 92 picture at the left spanning the rows, the texts in the one
// column that stretches, and the buttons stacked at the right, each as wide as the column.
//
//   const CardParts card = build_card(tk, list.inner, BORDER_OFF);
//   draw_folder(tk::Widget(tk, card.canvas), true);
//   card_text(tk, card, 0, name, INK, FONT_B, {"-pady", tk::Arg::list({10, 0})});
//   card_button(tk, card, "Открыть", command, {.accent = true});
//
// A card whose widgets are reached by name (tests and the whole-window check find them so)
// names them; the others take Tk's next free names. Nothing is placed in `master`. TkError passes.
#include <string>
#include <vector>

#include "tk/fonts.h"
#include "tk/interp.h"

namespace kestrelink::gui {

struct CardParts {
    std::string frame;    // the card
    std::string canvas;   // the picture
    std::string buttons;  // the button column
};

// The child names of a card's picture and button column ("icon", "side"); empty: Tk's next.
struct CardNames {
    std::string canvas;
    std::string buttons;
};

// The card's frame under `master` with its canvas and button column.
CardParts build_card(tk::Interp& tk, const std::string& master, const char* border, const CardNames& names = {});

// A text of column 1 in `row`, named `name` when it is not empty; `extra` grid options follow
// the usual ones (sticky west).
std::string card_text(tk::Interp& tk, const CardParts& card, int row, const std::string& text, const char* colour,
                      const tk::Font& font, const std::vector<tk::Arg>& extra = {}, const std::string& name = "");

struct CardButton {
    bool accent = false;  // the style Accent.TButton
    std::string name{};   // empty: Tk's next free name
};

// A button at the bottom of the button column running `command` (a command name).
std::string card_button(tk::Interp& tk, const CardParts& card, const std::string& text, const std::string& command,
                        const CardButton& how = {});

}  // namespace kestrelink::gui
