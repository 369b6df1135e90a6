#pragma once
// Finding widgets in a window under test by what a person sees: their text, their class, the
// buttons of a card's column, the text in a row of a card's grid.
#include <string>
#include <vector>

#include "tk/interp.h"

namespace kestrelink::test {

// Every widget under `path` (itself included) whose -text is `text`.
inline std::vector<std::string> with_text(tk::Interp& tk, const std::string& path, const std::string& text) {
    std::vector<std::string> out;
    try {
        if (tk.call({path, "cget", "-text"}).text() == text) out.push_back(path);
    } catch (const tk::TkError&) {
    }
    for (const std::string& child : tk.call({"winfo", "children", path}).items()) {
        const auto more = with_text(tk, child, text);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// Every widget under `path` (itself included) of Tk class `cls`.
inline std::vector<std::string> of_class(tk::Interp& tk, const std::string& path, const std::string& cls) {
    std::vector<std::string> out;
    if (tk.call({"winfo", "class", path}).text() == cls) out.push_back(path);
    for (const std::string& child : tk.call({"winfo", "children", path}).items()) {
        const auto more = of_class(tk, child, cls);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// The texts of the buttons packed in the frames of a card, top to bottom.
inline std::vector<std::string> card_buttons(tk::Interp& tk, const std::string& card) {
    std::vector<std::string> out;
    for (const std::string& child : tk.call({"winfo", "children", card}).items()) {
        if (tk.call({"winfo", "class", child}).text() != "Frame") continue;
        for (const std::string& b : tk.call({"pack", "slaves", child}).items())
            if (tk.call({"winfo", "class", b}).text() == "TButton") out.push_back(tk.call({b, "cget", "-text"}).text());
    }
    return out;
}

// An option of the widget in `row` of a card's text column.
inline std::string in_row(tk::Interp& tk, const std::string& card, int row, const char* option) {
    return tk.call({tk.call({"grid", "slaves", card, "-row", row, "-column", 1}).text(), "cget", option}).text();
}

}  // namespace kestrelink::test
