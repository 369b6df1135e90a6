/*
 * Picks the virtual event for a Control key press by testing the symbol, then the key code, then
 * the widget class. A press with the code codes.v gives <<Paste>> in a TEntry and nothing in a
 * Button.
 */
#include "gui/ctrl_keys.h"

#include <array>
#include <string_view>

#include "util/text.h"

namespace kestrelink::gui {

std::optional<std::string> _ctrl_keys_any_layout(const CtrlKey& e, const tk::KeyCodes& codes) {
    const std::string symbol = lower(e.keysym);
    if (symbol == "c" || symbol == "v" || symbol == "x" || symbol == "a") return std::nullopt;
    const std::array<std::pair<long, const char*>, 4> events{{
        {codes.c, "<<Copy>>"},
        {codes.v, "<<Paste>>"},
        {codes.x, "<<Cut>>"},
        {codes.a, "<<SelectAll>>"},
    }};
    static constexpr std::array<std::string_view, 5> TEXT_FIELDS{"Entry", "TEntry", "TCombobox", "TSpinbox", "Text"};
    for (const auto& [code, event] : events) {
        // A zero in codes matches nothing, even a press whose own code is 0.
        if (code == 0 || code != e.code) continue;
        for (std::string_view field : TEXT_FIELDS)
            if (e.widget_class == field) return std::string(event);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kestrelink::gui
