#include "gui/folder_card.h"

#include "gui/folder_names.h"

namespace kestrelink::gui {

CardParts build_card(tk::Interp& tk, const std::string& master, const char* border) {
    CardParts card;
    card.frame = tk.new_path(master);
    tk.call({"frame", card.frame, "-background", CARD, "-highlightthickness", 1, "-highlightbackground", border,
             "-highlightcolor", border});
    tk.call({"grid", "columnconfigure", card.frame, 1, "-weight", 1});
    card.canvas = tk.new_path(card.frame);
    tk.call({"canvas", card.canvas, "-width", 110, "-height", 92, "-background", CARD, "-highlightthickness", 0});
    tk.call({"grid", card.canvas, "-row", 0, "-column", 0, "-rowspan", 4, "-sticky", "n", "-padx",
             tk::Arg::list({10, 6}), "-pady", 10});
    card.buttons = tk.new_path(card.frame);
    tk.call({"frame", card.buttons, "-background", CARD});
    tk.call({"grid", card.buttons, "-row", 0, "-column", 2, "-rowspan", 4, "-sticky", "ne", "-padx", 10, "-pady", 10});
    return card;
}

std::string card_text(tk::Interp& tk, const CardParts& card, int row, const std::string& text, const char* colour,
                      const tk::Font& font, const std::vector<tk::Arg>& extra) {
    const std::string label = tk.new_path(card.frame);
    tk.call({"label", label, "-text", text, "-foreground", colour, "-background", CARD, "-font", font, "-anchor", "w"});
    std::vector<tk::Arg> grid{"grid", label, "-row", row, "-column", 1, "-sticky", "w"};
    grid.insert(grid.end(), extra.begin(), extra.end());
    tk.call(grid);
    return label;
}

std::string card_button(tk::Interp& tk, const CardParts& card, const std::string& text, const std::string& command,
                        bool accent) {
    const std::string button = tk.new_path(card.buttons);
    std::vector<tk::Arg> make{"ttk::button", button, "-text", text, "-command", command};
    if (accent) {
        make.push_back("-style");
        make.push_back("Accent.TButton");
    }
    tk.call(make);
    tk.call({"pack", button, "-fill", "x", "-pady", 2});
    return button;
}

}  // namespace kestrelink::gui
