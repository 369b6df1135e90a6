#pragma once
// The tab «Мои принтеры». STAND-IN: an empty frame until the tab's contents are built.
#include "gui/tab_stand_in.h"

namespace kestrelink::gui {

class LocalTab : public TabStandIn {
public:
    using TabStandIn::TabStandIn;
};

}  // namespace kestrelink::gui
