#pragma once
// The tab «Журнал». STAND-IN: an empty frame until the tab's contents are built.
#include "gui/tab_stand_in.h"

namespace kestrelink::gui {

class LogTab : public TabStandIn {
public:
    using TabStandIn::TabStandIn;
};

}  // namespace kestrelink::gui
