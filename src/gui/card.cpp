/*
 * Lays out a card as a grid of three columns: the picture in column 0, texts in column 1, a frame
 * of buttons in column 2. build_card comes first, because card_text and card_button place their
 * widgets through the paths in the CardParts it returns. The card frame itself is left for the
 * caller to place.
 */
#include "gui/card.h"

#include "gui/child_path.h"
#include "gui/look.h"

namespace kestrelink::gui {

CardParts build_card(tk::Interp& tk, const std::string& master, const char* border, const CardNames& names) {
    CardParts card;
    card.frame = tk.new_path(master);
    tk.call({"frame", card.frame, "-background", CARD, "-highlightthickness", 1, "-highlightbackground", border,
             "-highlightcolor", border});
    // Column 1 alone has a weight, so it takes the spare width and pushes the buttons to the right
    // edge.
    tk.call({"grid", "columnconfigure", card.frame, 1, "-weight", 1});
    card.canvas = child_path(tk, card.frame, names.canvas);
    tk.call({"canvas", card.canvas, "-width", 110, "-height", 92, "-background", CARD, "-highlightthickness", 0});
    // Spans rows 0 to 3, as the buttons do; a text in row 4 would start below the picture.
    tk.call({"grid", card.canvas, "-row", 0, "-column", 0, "-rowspan", 4, "-sticky", "n", "-padx",
             tk::Arg::list({10, 6}), "-pady", 10});
    card.buttons = child_path(tk, card.frame, names.buttons);
    tk.call({"frame", card.buttons, "-background", CARD});
    tk.call({"grid", card.buttons, "-row", 0, "-column", 2, "-rowspan", 4, "-sticky", "ne", "-padx", 10, "-pady", 10});
    return card;
}

std::string card_text(tk::Interp& tk, const CardParts& card, int row, const std::string& text, const char* colour,
                      const tk::Font& font, const std::vector<tk::Arg>& extra, const std::string& name) {
    const std::string label = child_path(tk, card.frame, name);
    tk.call({"label", label, "-text", text, "-foreground", colour, "-background", CARD, "-font", font, "-anchor", "w"});
    std::vector<tk::Arg> grid{"grid", label, "-row", row, "-column", 1, "-sticky", "w"};
    // The caller's options come last, so a repeated one such as -sticky replaces the default.
    grid.insert(grid.end(), extra.begin(), extra.end());
    tk.call(grid);
    return label;
}

std::string card_button(tk::Interp& tk, const CardParts& card, const std::string& text, const std::string& command,
                        const CardButton& how) {
    const std::string button = child_path(tk, card.buttons, how.name);
    tk.call({"ttk::button", button, "-text", text, "-style", how.accent ? "Accent.TButton" : "TButton", "-command",
             command});
    // With no -side, pack stacks from the top, so buttons appear in the order of the calls.
    tk.call({"pack", button, "-fill", "x", "-pady", 2});
    return button;
}

}  // namespace kestrelink::gui
