#pragma once
// The tab «Мои принтеры». STAND-IN: an empty frame until the tab's contents are built.
#include <functional>
#include <string>
#include <utility>

#include "gui/tab_stand_in.h"

namespace kestrelink::gui {

class LocalTab : public TabStandIn {
public:
    using TabStandIn::TabStandIn;

    // The banner at the top of the tab: hidden for an empty text; a button `button` running
    // `cmd` when `button` is not empty. Only remembered until the tab is built.
    void show_banner(const std::string& text, const std::string& button = "", std::function<void()> cmd = nullptr) {
        banner = {text, button, std::move(cmd)};
    }
    struct Banner {
        std::string text, button;
        std::function<void()> cmd;
    };
    Banner banner;
};

}  // namespace kestrelink::gui
